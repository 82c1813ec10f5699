#pragma once

#include <gtest/gtest.h>
#include <ravor/video/lmvideoformat.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

/// A picture as its luma, Cb and Cr planes without padding.
struct Planar {
    LMVideoSize size;
    Bytes bytes;

    /// From planes in one of FFmpeg's formats. NV12 and P010 become their three-plane twins.
    static Planar from(AVPixelFormat format, LMVideoSize size, const uint8_t* const planes[], const int pitches[]);
};

/// An encoded stream without reordering, and what FFmpeg decodes it to.
struct Clip {
    struct Recipe {
        /// Neither is a multiple of 16, so surfaces are larger than the pictures.
        LMVideoSize size{200, 104};
        int frames = 8;
        AVCodecID codec = AV_CODEC_ID_H264;
        AVPixelFormat format = AV_PIX_FMT_YUV420P;
        /// The frames from this one on are black.
        int firstDark = INT32_MAX;
        /// The shape of a sample, which the stream carries; 0:1 when unknown.
        AVRational sampleAspect{0, 1};
    };

    explicit Clip(const Recipe& recipe);

    /// Whether `shown` are exactly this clip's pictures.
    ::testing::AssertionResult matches(const std::vector<Planar>& shown) const;

    std::vector<Bytes> packets;
    std::vector<Planar> pictures;
};
