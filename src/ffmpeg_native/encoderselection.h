#pragma once

// Which of FFmpeg's encoders work on this machine, and what they can be fed. Every function is thread-safe.

#include <ravor/video/qrvvideocodectypes.h>

#include "ffmpeg_native/encoderbackend.h"

/// Whether a hardware encoder of each codec has passed a test open.
struct HardwareEncoders {
    bool has264Encoder = false;
    bool has265Encoder = false;
};

/// The first call probes, which opens real encoders; hardware that comes or goes later is not seen.
HardwareEncoders hardwareEncoders();

struct CodecChoice {
    bool hevc = false;
    bool software = true;

    bool operator==(const CodecChoice&) const = default;
};

/// What to try first for the categories automatic, H.264 and HEVC.
CodecChoice selectCodec(VideoCodecCategory category, HardwareEncoders hardware);

VideoCodecSupport queryEncoderSupport(VideoCodecCategory category);

/// The name of a hardware encoder that passes a test open, or null. With `useCache` the first one found is remembered
/// and then returned untested.
const char* find_specified_encoder(bool is264, bool useCache, const char* skip);

EncoderType getEncoderType(const char* name);
EncoderType getEncoderType(const AVCodecContext* context);
bool isHardwareEncoder(const AVCodec* codec);
/// Opens the encoder at 720p and closes it again.
bool tryCreate(const AVCodec* codec);

/// The settings that every context of ours starts from, for a test open or a real one.
void describeStream(AVCodecContext& context, AVPixelFormat imageFormat, int width, int height, int frameRate);

/// The format in which the context's encoder is best fed pictures of `imageFormat`: that one or `preferred` if it takes
/// either, else its own first choice. Without a context, `preferred`, or `imageFormat` when that is none.
AVPixelFormat getFormatMostSuitable(AVPixelFormat imageFormat, AVPixelFormat preferred, const AVCodecContext* context);
bool isHardwarePixelFormat(AVPixelFormat format);
