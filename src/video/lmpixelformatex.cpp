/*
 * Translates between the SDK's pixel formats and FFmpeg's through one table, and answers questions
 * about a format from FFmpeg's description of it. Constructors and assignments all pass through
 * one of two `init` overloads, which set both format numbers, and then through the `init` without
 * arguments, which looks up the plane count and the descriptor. The queries read these fields, and
 * where there is no descriptor they fall back to zero or to the unscaled size.
 */
#include <ravor/video/lmpixelformatex.h>
#include <vuder/log.h>

#include "video/pixelformat.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace {

using Own = LMPixelFormatEx::PixelFormat;

// Several rows may share a side, so a round trip can change the format: `YVU420P` goes out as
// `AV_PIX_FMT_YUV420P` and comes back as `YUV420P`. `AV_PIX_FMT_YUVJ420P` comes in as `YUV420P`
// but is never given out, since an earlier row has that format.
struct FormatPair {
    Own own;
    AVPixelFormat ffmpeg;
};

// The order matters: in either direction the first pair that matches wins.
constexpr FormatPair kFormatPairs[] = {
    {Own::YUV420P, AV_PIX_FMT_YUV420P},
    {Own::YVU420P, AV_PIX_FMT_YUV420P},
    {Own::YUYV422, AV_PIX_FMT_YUYV422},
    {Own::RGB24, AV_PIX_FMT_RGB24},
    {Own::BGR24, AV_PIX_FMT_BGR24},
    {Own::YUV422P, AV_PIX_FMT_YUV422P},
    {Own::YUV444P, AV_PIX_FMT_YUV444P},
    {Own::YUV410P, AV_PIX_FMT_YUV410P},
    {Own::YUV411P, AV_PIX_FMT_YUV411P},
    {Own::Gray8, AV_PIX_FMT_GRAY8},
    {Own::YUV420P, AV_PIX_FMT_YUVJ420P},
    {Own::UYVY422, AV_PIX_FMT_UYVY422},
    {Own::NV12, AV_PIX_FMT_NV12},
    {Own::NV21, AV_PIX_FMT_NV21},
    {Own::ARGB, AV_PIX_FMT_ARGB},
    {Own::RGBA, AV_PIX_FMT_RGBA},
    {Own::ABGR, AV_PIX_FMT_ABGR},
    {Own::BGRA, AV_PIX_FMT_BGRA},
    {Own::Gray16, AV_PIX_FMT_GRAY16LE},
    {Own::RGB48BE, AV_PIX_FMT_RGB48BE},
    {Own::RGB48LE, AV_PIX_FMT_RGB48LE},
    {Own::RGB565, AV_PIX_FMT_RGB565LE},
    {Own::RGB555, AV_PIX_FMT_RGB555LE},
    {Own::BGR565, AV_PIX_FMT_BGR565LE},
    {Own::BGR555, AV_PIX_FMT_BGR555LE},
    {Own::BGR48BE, AV_PIX_FMT_BGR48BE},
    {Own::BGR48LE, AV_PIX_FMT_BGR48LE},
    {Own::YUV420P9BE, AV_PIX_FMT_YUV420P9BE},
    {Own::YUV420P9LE, AV_PIX_FMT_YUV420P9LE},
    {Own::YUV420P10BE, AV_PIX_FMT_YUV420P10BE},
    {Own::YUV420P10LE, AV_PIX_FMT_YUV420P10LE},
    {Own::YUV422P10BE, AV_PIX_FMT_YUV422P10BE},
    {Own::YUV422P10LE, AV_PIX_FMT_YUV422P10LE},
    {Own::YUV444P9BE, AV_PIX_FMT_YUV444P9BE},
    {Own::YUV444P9LE, AV_PIX_FMT_YUV444P9LE},
    {Own::YUV444P10BE, AV_PIX_FMT_YUV444P10BE},
    {Own::YUV444P10LE, AV_PIX_FMT_YUV444P10LE},
    {Own::YUV422P9BE, AV_PIX_FMT_YUV422P9BE},
    {Own::YUV422P9LE, AV_PIX_FMT_YUV422P9LE},
    {Own::YVYU422, AV_PIX_FMT_YVYU422},
    {Own::RGBA64BE, AV_PIX_FMT_RGBA64BE},
    {Own::RGBA64LE, AV_PIX_FMT_RGBA64LE},
    {Own::BGRA64BE, AV_PIX_FMT_BGRA64BE},
    {Own::BGRA64LE, AV_PIX_FMT_BGRA64LE},
    {Own::RGB32, AV_PIX_FMT_BGRA},
    {Own::BGR32, AV_PIX_FMT_RGBA},
    {Own::RGB48, AV_PIX_FMT_RGB48LE},
    {Own::BGR48, AV_PIX_FMT_BGR48LE},
    {Own::RGBA64, AV_PIX_FMT_RGBA64LE},
    {Own::BGRA64, AV_PIX_FMT_BGRA64LE},
    {Own::VYUY422, AV_PIX_FMT_UYVY422},
    {Own::PackedYUVA, AV_PIX_FMT_BGRA},
    {Own::XYZ12, AV_PIX_FMT_XYZ12LE},
    {Own::XYZ12LE, AV_PIX_FMT_XYZ12LE},
    {Own::XYZ12BE, AV_PIX_FMT_XYZ12BE},
};

int shiftRoundingUp(int value, int shift) {
    // Relies on the shift of a negative number rounding down: 5 by 1 gives -(-5 >> 1) = 3, where 5
    // >> 1 would give 2.
    return -(-value >> shift);
}

}  // namespace

LMPixelFormatEx::LMPixelFormatEx(PixelFormat format) {
    init(format);
}

LMPixelFormatEx::LMPixelFormatEx(int ffmpegFormat) {
    init(ffmpegFormat);
}

LMPixelFormatEx& LMPixelFormatEx::operator=(PixelFormat format) {
    // Assigning a fresh object clears the old plane count and descriptor, which `init` leaves
    // alone when the new format is invalid.
    return *this = LMPixelFormatEx(format);
}

LMPixelFormatEx& LMPixelFormatEx::operator=(int ffmpegFormat) {
    return *this = LMPixelFormatEx(ffmpegFormat);
}

void LMPixelFormatEx::init(PixelFormat format) {
    format_ = format;
    ffmpegFormat_ = pixelFormatToFFmpeg(format);
    init();
}

void LMPixelFormatEx::init(int ffmpegFormat) {
    ffmpegFormat_ = ffmpegFormat;
    // A format that the table lacks becomes `None` here, yet keeps its FFmpeg number and so still
    // gets its planes and descriptor.
    format_ = pixelFormatFromFFmpeg(ffmpegFormat);
    init();
}

void LMPixelFormatEx::init() {
    if (ffmpegFormat_ == LMPixelFormatNone) {
        QRV_WARN("Invalid pixel format\n");
        return;
    }
    const AVPixelFormat format = toAVPixelFormat(ffmpegFormat_);
    // FFmpeg answers an unknown format with a negative error code, which must not pass for a
    // count.
    planeCount_ = std::max(av_pix_fmt_count_planes(format), 0);
    descriptor_ = av_pix_fmt_desc_get(format);
}

int LMPixelFormatEx::channels() const {
    // Components, not planes: NV12 has three in two planes.
    return descriptor_ ? descriptor_->nb_components : 0;
}

int LMPixelFormatEx::flags() const {
    return descriptor_ ? static_cast<int>(descriptor_->flags) : 0;
}

bool LMPixelFormatEx::isRGB() const {
    // `PackedYUVA` travels as `AV_PIX_FMT_BGRA`, whose descriptor says RGB, so only the SDK's own
    // format tells them apart.
    return (flags() & AV_PIX_FMT_FLAG_RGB) != 0 && format_ != PixelFormat::PackedYUVA;
}

int LMPixelFormatEx::bytesPerLine(int width, int plane) const {
    // Without padding for alignment: plane 1 of NV12 at width 5 takes 6 bytes, three pairs. An
    // unknown format gives a negative error code.
    return av_image_get_linesize(toAVPixelFormat(ffmpegFormat_), width, plane);
}

int LMPixelFormatEx::chromaWidth(int width) const {
    return shiftRoundingUp(width, descriptor_ ? descriptor_->log2_chroma_w : 0);
}

int LMPixelFormatEx::chromaHeight(int height) const {
    return shiftRoundingUp(height, descriptor_ ? descriptor_->log2_chroma_h : 0);
}

int LMPixelFormatEx::pixelFormatToFFmpeg(PixelFormat format) {
    const auto* pair = std::ranges::find(kFormatPairs, format, &FormatPair::own);
    return pair == std::end(kFormatPairs) ? LMPixelFormatNone : toLMPixelFormat(pair->ffmpeg);
}

LMPixelFormatEx::PixelFormat LMPixelFormatEx::pixelFormatFromFFmpeg(int ffmpegFormat) {
    // The first row wins, so `AV_PIX_FMT_BGRA` is read as `BGRA`, not as `RGB32` or `PackedYUVA`.
    const auto* pair = std::ranges::find(kFormatPairs, toAVPixelFormat(ffmpegFormat), &FormatPair::ffmpeg);
    return pair == std::end(kFormatPairs) ? PixelFormat::None : pair->own;
}

std::vector<int> LMPixelFormatEx::pixelFormatsFFmpeg() {
    // Built once, at the first call, and never freed; callers get a copy that they may change.
    static const auto* const formats = [] {
        auto* list = new std::vector<int>;
        for (auto* format = av_pix_fmt_desc_next(nullptr); format; format = av_pix_fmt_desc_next(format)) {
            // Frames in these formats hold handles to hardware surfaces instead of pixels in
            // memory.
            if (format->flags & AV_PIX_FMT_FLAG_HWACCEL) continue;
            list->push_back(toLMPixelFormat(av_pix_fmt_desc_get_id(format)));
        }
        return list;
    }();
    return *formats;
}
