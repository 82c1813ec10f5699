#pragma once

#include <ravor/export.h>

#include <cstdint>

/// The size of a picture in pixels. 0x0 stands for "none" wherever a size is optional.
struct RAVOR_API LMVideoSize {
    constexpr LMVideoSize() = default;
    constexpr LMVideoSize(int32_t width, int32_t height) : width(width), height(height) {}

    constexpr bool operator==(const LMVideoSize&) const = default;

    int32_t width = 0;
    int32_t height = 0;
};

/// The layout of a picture's bytes. The numbers are those of FFmpeg 4's pixel formats, whichever FFmpeg the SDK is
/// built with; formats without a name here keep that numbering too.
enum LMPixelFormat : int {
    LMPixelFormatNone = -1,
    LMPixelFormatYUV420P = 0,
    LMPixelFormatYUYV422 = 1,
    LMPixelFormatRGB24 = 2,
    LMPixelFormatBGR24 = 3,
    LMPixelFormatYUV422P = 4,
    LMPixelFormatYUV444P = 5,
    LMPixelFormatYUV410P = 6,
    LMPixelFormatYUV411P = 7,
    LMPixelFormatGray8 = 8,
    LMPixelFormatYUVJ420P = 12,
    LMPixelFormatYUVJ422P = 13,
    LMPixelFormatYUVJ444P = 14,
    LMPixelFormatUYVY422 = 15,
    LMPixelFormatNV12 = 23,
    LMPixelFormatNV21 = 24,
    LMPixelFormatARGB = 25,
    LMPixelFormatRGBA = 26,
    LMPixelFormatABGR = 27,
    LMPixelFormatBGRA = 28,
    LMPixelFormatYUV420P10LE = 64,
    LMPixelFormatP010LE = 161,
};

/// What an encoder or a decoder reports when it opens a codec.
struct RAVOR_API QRVVideoFormat {
    static constexpr int32_t kH264 = 1;
    static constexpr int32_t kHevc = 2;

    int32_t codec = 0;  ///< `kH264` or `kHevc`.
    LMVideoSize size;
    void* context = nullptr;  ///< The encoder or decoder implementation that reports; only to be compared.
};
