#pragma once

// Small things that the video encoder and decoder have in common.

#include <ravor/video/lmvideoformat.h>
#include <ravor/video/qrvvideocodectypes.h>

#include <memory>
#include <string>

#include "utils/chance.h"
#include "utils/ffmpeghandles.h"

/// For "%s": many of FFmpeg's names are optional.
inline const char* textOrNull(const char* text) {
    return text ? text : "(null)";
}

/// `AV_CODEC_ID_NONE` for a number that is no category.
AVCodecID codecIdOf(VideoCodecCategory category);

/// What `reporter` tells its delegate about the codec that it has opened.
std::shared_ptr<QRVVideoFormat> makeVideoFormat(const AVCodec& codec, LMVideoSize size, void* reporter);

/// Logs the codec's hardware configuration, capabilities and pixel formats.
void logCodecDetails(const AVCodec& codec);

/// Where dump files go; empty before the SDK has been registered.
std::string sdkWorkDirectory();
