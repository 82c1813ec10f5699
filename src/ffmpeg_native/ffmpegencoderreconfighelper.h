#pragma once

// What differs between the encoder backends, behind one function for each job. They run on the encoder's thread.

#include <ravor/video/qrvvideocodectypes.h>

#include "ffmpeg_native/encoderbackend.h"

/// Sets the backend's options on a context that has its rates and is about to be opened.
bool pre_open_encoder_hw(AVCodecContext* context, EncoderType type, VideoContentType mode);
bool pre_open_encoder_sw(AVCodecContext* context);

/// Makes a running encoder follow the rates that have just been written into its context. False when it will not.
bool change_encoder_config_hw(AVCodecContext* context, EncoderType type);

/// Makes `frame`, the next to be sent, an I-frame.
bool force_encode_iframe_hw(AVCodecContext* context, AVFrame* frame, EncoderType type);
/// Asks for that by the frame's picture type.
bool force_encode_iframe_sw(AVCodecContext* context, AVFrame* frame);

void show_encoder_config_hw(AVCodecContext* context, EncoderType type);

/// Null for no name or no such encoder.
const AVCodec* find_encoder_for_name(const char* name);

/// How many P-frames may still come out after an I-frame was asked for.
int get_max_wait_iframe_cnt(const AVCodecContext* context, EncoderType type);
