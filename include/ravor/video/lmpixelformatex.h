#pragma once

#include <ravor/export.h>
#include <ravor/video/lmvideoformat.h>

#include <cstdint>
#include <vector>

struct AVPixFmtDescriptor;

/// A pixel format with its plane geometry. It has a numbering of its own, `PixelFormat`; wherever this class takes
/// or gives a plain `int`, that is an FFmpeg number as `LMPixelFormat` counts them.
class RAVOR_API LMPixelFormatEx {
public:
    /// Runs from 0 to 77. Values without a name have no FFmpeg counterpart. Names without a byte order, and those
    /// ending in 32, stand for the machine's own order.
    enum class PixelFormat : int32_t {
        // clang-format off
        None = -1,
        ARGB = 0, BGRA = 1, ABGR = 2, RGBA = 3, RGB32 = 4, BGR32 = 5, RGB24 = 6, BGR24 = 7,
        RGB565 = 8, BGR565 = 9, RGB555 = 10, BGR555 = 11,
        YUV444P = 13, YUV422P = 14, YUV420P = 15, YUV411P = 16, YUV410P = 17, YVU420P = 18,
        UYVY422 = 19, VYUY422 = 20, YUYV422 = 21, YVYU422 = 22, NV12 = 23, NV21 = 24,
        Gray8 = 29, Gray16 = 30,
        YUV420P9LE = 32, YUV422P9LE = 33, YUV444P9LE = 34, YUV420P10LE = 35, YUV422P10LE = 36, YUV444P10LE = 37,
        YUV420P9BE = 47, YUV422P9BE = 48, YUV444P9BE = 49, YUV420P10BE = 50, YUV422P10BE = 51, YUV444P10BE = 52,
        RGB48 = 62, RGB48LE = 63, RGB48BE = 64, BGR48 = 65, BGR48LE = 66, BGR48BE = 67,
        RGBA64 = 68, RGBA64LE = 69, RGBA64BE = 70, BGRA64 = 71, BGRA64LE = 72, BGRA64BE = 73,
        PackedYUVA = 74,  ///< Laid out like BGRA, but holds luma and chroma.
        XYZ12 = 75, XYZ12LE = 76, XYZ12BE = 77,
        // clang-format on
    };

    LMPixelFormatEx(PixelFormat format);
    LMPixelFormatEx(int ffmpegFormat);

    LMPixelFormatEx& operator=(PixelFormat format);
    LMPixelFormatEx& operator=(int ffmpegFormat);

    bool operator==(PixelFormat format) const { return format_ == format; }
    bool operator==(int ffmpegFormat) const { return ffmpegFormat_ == ffmpegFormat; }
    /// Compares the own values only.
    bool operator==(const LMPixelFormatEx& other) const { return format_ == other.format_; }

    PixelFormat pixelFormat() const { return format_; }
    int pixelFormatFFmpeg() const { return ffmpegFormat_; }
    /// True when there is an own value, whether or not FFmpeg knows the format.
    bool isValid() const { return format_ != PixelFormat::None; }

    /// These are 0 or false for a format that FFmpeg does not know.
    int planeCount() const { return planeCount_; }
    int channels() const;
    /// FFmpeg's descriptor flags.
    int flags() const;
    bool isRGB() const;

    /// The bytes of one row of a plane, without alignment; negative when there is no such plane.
    int bytesPerLine(int width, int plane) const;
    /// The size of a plane in a picture of that size.
    int width(int width, int plane) const { return plane <= 0 ? width : chromaWidth(width); }
    int height(int height, int plane) const { return plane <= 0 ? height : chromaHeight(height); }
    int chromaWidth(int width) const;
    int chromaHeight(int height) const;

    /// Each gives -1 for a value without a counterpart.
    static int pixelFormatToFFmpeg(PixelFormat format);
    static PixelFormat pixelFormatFromFFmpeg(int ffmpegFormat);
    /// Every FFmpeg format whose pixels lie in host memory.
    static std::vector<int> pixelFormatsFFmpeg();

protected:
    void init(PixelFormat format);
    void init(int ffmpegFormat);
    void init();

private:
    PixelFormat format_ = PixelFormat::None;
    int32_t ffmpegFormat_ = LMPixelFormatNone;
    int32_t planeCount_ = 0;
    const AVPixFmtDescriptor* descriptor_ = nullptr;
};
