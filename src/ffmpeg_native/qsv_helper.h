#pragma once

// Intel's Quick Sync encoders. These functions run on the encoder's thread, between pictures.

#include <mfx/mfxvideo.h>
#include <ravor/video/qrvvideocodectypes.h>

#include <string>

#include "ffmpeg_native/encoderbackend.h"

/// The Media SDK session on which FFmpeg encodes, with the calls that are made on it.
struct QsvContext : EncoderBackend {
    const AVCodecContext* avctx = nullptr;
    mfxSession session = nullptr;
    /// The runtime's version when the session was made.
    mfxVersion ver{};

    decltype(&MFXQueryVersion) queryVersion = MFXQueryVersion;
    decltype(&MFXVideoENCODE_GetVideoParam) getVideoParam = MFXVideoENCODE_GetVideoParam;
    decltype(&MFXVideoENCODE_Query) query = MFXVideoENCODE_Query;
    decltype(&MFXVideoENCODE_Reset) reset = MFXVideoENCODE_Reset;
};

QsvContext* get_qsv_context(const AVCodecContext* context, bool* compatible);

/// Also opens a session and gives it to the context, since one that FFmpeg opened would be out of our reach.
bool pre_open_encoder_qsv(AVCodecContext* context, VideoContentType mode);
/// False also when the rates, in whole kilobits, are those it already has.
bool change_encoder_config_qsv(AVCodecContext* context);
/// Starts a new sequence, for H.264 only, and clears the frame's own marks.
bool force_encode_iframe_qsv(AVCodecContext* context, AVFrame* frame);
/// There is nothing to show: each change logs the parameters.
inline void show_qsv_config(const AVCodecContext* /*context*/) {}

void QSVLogError(const std::string& operation, const QsvContext& qsv, mfxStatus status, mfxVersion version);
void QSVLogVideoParam(const AVCodecContext& context, const mfxVideoParam& before, const mfxVideoParam& after);
std::string QSVParamToString(const mfxVideoParam& parameters);
