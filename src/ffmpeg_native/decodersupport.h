#pragma once

// What all FFmpeg video decoders of the process share: the host's switches and what this machine can decode.
// Every function is thread-safe.

#include <compat/hwaccel.h>
#include <ravor/video/qrvvideocodectypes.h>

#include <atomic>
#include <vector>

#include "utils/ffmpeghandles.h"

/// Set by `setSupportHardwareSurfaceOutput`.
extern std::atomic<bool> g_support_hw_surface_output;

/// The list given to `setForceOutputPixelFormat`, in FFmpeg's numbers.
std::vector<AVPixelFormat> forcedOutputFormats();

/// A codec context's `get_format`: the first forced format that the decoder offers, else FFmpeg's choice.
AVPixelFormat select_accept_decoder_fmt(AVCodecContext* context, const AVPixelFormat* offered);

/// The format in which pictures decoded as `decoded` are handed out.
AVPixelFormat outputFormatFor(AVPixelFormat decoded);

bool isHardwareDecoder(const AVCodec* codec);
VideoCodecSupport queryDecoderSupport(VideoCodecCategory category);

/// The calls that drive an open decoder: FFmpeg's own, except for a context with an open surface decoder, whose
/// hardware compat emulates. A test replaces them to make the codec fail.
struct FFmpegDecoderCalls {
    int (*sendPacket)(AVCodecContext*, const AVPacket*) = compat::sendPacket;
    int (*receiveFrame)(AVCodecContext*, AVFrame*) = compat::receiveFrame;
    void (*freeContext)(AVCodecContext**) = compat::freeContext;

    /// A decoder keeps the calls that were current when it was made.
    static FFmpegDecoderCalls current();
    static void replace(const FFmpegDecoderCalls& calls);
};
