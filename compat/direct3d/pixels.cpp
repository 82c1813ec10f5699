/*
 * Keeps the pixels of an emulated surface in one block of memory and converts them with
 * libswscale. Decoded pictures enter by `store`, move between equal surfaces by `copyFrom` and
 * become RGB in `convertFrom`. These get the block from `bytesToRead` or `bytesToWrite`, which
 * allocate it on demand and expect `mutex_` to be held; `planes` then splits it into the pointers
 * that libswscale takes. A `Scaler` has no lock of its own, so only one thread at a time may use
 * it.
 */
#include "direct3d/pixels.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

namespace compat::d3d {
namespace {

constexpr UINT kMaxDimension = 16384;
constexpr int kPitchStep = 32;
/// The scaler's vector code reads and writes past the end of a row.
constexpr size_t kTailPadding = 64;
/// Each plane of an IMC3 surface begins on a multiple of this many rows.
constexpr int kImcRowStep = 16;

// YV12 and IMC3 can share a format because `planes` deals with their different layouts. The RGB
// formats are little-endian 32-bit words, so blue comes first in memory.
AVPixelFormat scalerFormat(DWORD format) {
    switch (format) {
        case kNV12: return AV_PIX_FMT_NV12;
        case kYV12:
        case kIMC3: return AV_PIX_FMT_YUV420P;
        case kP010: return AV_PIX_FMT_P010LE;
        case kP016: return AV_PIX_FMT_P016LE;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return AV_PIX_FMT_BGRA;
        default: return AV_PIX_FMT_NONE;
    }
}

int rowBytes(DWORD format, int width, int plane = 0) {
    return width > 0 ? av_image_get_linesize(scalerFormat(format), width, plane) : 0;
}

int imcCbRow(int height) {
    return FFALIGN(height, kImcRowStep);
}

// For a height of 1080, Cb begins at row 1088, and Cr at 1088 + 540 = 1628, rounded up to 1632.
int imcCrRow(int height) {
    return FFALIGN(imcCbRow(height) + height / 2, kImcRowStep);
}

/// libswscale gives RGB from 0 to 255 whatever it is asked for.
void limitRange(uint8_t* bgra, int pitch, int width, int height) {
    for (int y = 0; y < height; ++y, bgra += pitch) {
        for (int i = 0; i < width * 4; ++i) {
            // Skips alpha, the fourth byte, and maps 0 to 16, 128 to 126 and 255 to 235, rounding
            // to the nearest.
            if (i % 4 != 3) bgra[i] = static_cast<uint8_t>(16 + (bgra[i] * 219 + 127) / 255);
        }
    }
}

}  // namespace

Scaler::~Scaler() {
    sws_freeContext(context_);
}

SwsContext* Scaler::prepare(int width, int height, AVPixelFormat format, int toWidth, int toHeight,
                            AVPixelFormat toFormat) {
    constexpr int kFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    // libswscale frees the old context when the parameters differ, so the result must replace
    // `context_` even when it is null.
    return context_ = sws_getCachedContext(context_, width, height, format, toWidth, toHeight, toFormat, kFlags,
                                           nullptr, nullptr, nullptr);
}

bool Pixels::isYCbCr(DWORD format) {
    return scalerFormat(format) != AV_PIX_FMT_NONE && scalerFormat(format) != AV_PIX_FMT_BGRA;
}

bool Pixels::canHold(DWORD format, UINT width, UINT height) {
    if (scalerFormat(format) == AV_PIX_FMT_NONE) return false;
    if (isYCbCr(format) && (width % 2 != 0 || height % 2 != 0)) return false;
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

// The 1 added before rounding pads even a row that is already aligned: NV12 at 1920 wide gets a
// pitch of 1952. The format and size must have passed `canHold`.
Pixels::Pixels(DWORD format, UINT width, UINT height)
    : format_(format),
      width_(static_cast<int>(width)),
      height_(static_cast<int>(height)),
      pitch_(FFALIGN(rowBytes(format, width_) + 1, kPitchStep)) {}

Pixels::Planes Pixels::planes(uint8_t* bytes) const {
    const auto row = [&](int index) { return bytes + ptrdiff_t{index} * pitch_; };
    if (format_ == kIMC3) return {{bytes, row(imcCbRow(height_)), row(imcCrRow(height_))}, {pitch_, pitch_, pitch_}};
    if (format_ == kYV12) {
        // YV12 stores Cr before Cb, but the result lists Cb first. With 1080 rows, Cr takes 540
        // rows of half a pitch, so Cb begins 270 full rows after it.
        uint8_t* const cr = row(height_);
        return {{bytes, cr + ptrdiff_t{pitch_ / 2} * (height_ / 2), cr}, {pitch_, pitch_ / 2, pitch_ / 2}};
    }
    return isYCbCr(format_) ? Planes{{bytes, row(height_)}, {pitch_, pitch_}} : Planes{{bytes}, {pitch_}};
}

size_t Pixels::byteCount() const {
    const int lastPlaneRow = format_ == kIMC3 ? imcCrRow(height_) : height_;
    return static_cast<size_t>(pitch_) * (isYCbCr(format_) ? lastPlaneRow + height_ / 2 : height_);
}

uint8_t* Pixels::bytesToRead() {
    if (!bytes_) bytes_.reset(new uint8_t[byteCount() + kTailPadding]());
    return bytes_.get();
}

// The fresh block starts zeroed, not as a copy of the old one. What the holder of the lock still
// writes to the old block is dropped at `unlock`.
uint8_t* Pixels::bytesToWrite() {
    // As a driver does, write to other memory rather than wait for whoever has the lock.
    if (bytes_ == locked_) bytes_.reset();
    return bytesToRead();
}

uint8_t* Pixels::lock() {
    std::lock_guard guard(mutex_);
    if (locked_) return nullptr;
    bytesToRead();
    locked_ = bytes_;
    return locked_.get();
}

bool Pixels::unlock() {
    std::lock_guard guard(mutex_);
    return std::exchange(locked_, nullptr) != nullptr;
}

void Pixels::copyFrom(Pixels& source) {
    // Ruling out `source` being this object also protects the lock below, which must not take one
    // mutex twice.
    if (&source == this || source.format_ != format_ || source.width_ != width_ || source.height_ != height_) return;
    std::scoped_lock guard(mutex_, source.mutex_);
    std::memcpy(bytesToWrite(), source.bytesToRead(), byteCount());
}

bool Pixels::store(const AVFrame& picture, Scaler& scaler) {
    if (picture.width > width_ || picture.height > height_) return false;
    // A surface holds the samples as they were coded, whatever their range.
    const auto format = picture.format == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P : AVPixelFormat(picture.format);
    SwsContext* const context =
        scaler.prepare(picture.width, picture.height, format, picture.width, picture.height, scalerFormat(format_));
    if (!context) return false;

    std::lock_guard guard(mutex_);
    const Planes target = planes(bytesToWrite());
    return sws_scale(context, picture.data, picture.linesize, 0, picture.height, target.data, target.pitch) > 0;
}

bool Pixels::convertFrom(Pixels& source, const Conversion& conversion, Scaler& scaler) {
    if (isYCbCr(format_) || !isYCbCr(source.format_)) return false;
    const RECT area = conversion.crop.value_or(RECT{0, 0, source.width_, source.height_});
    const int left = std::clamp(area.left, 0, source.width_);
    const int top = std::clamp(area.top, 0, source.height_);
    // Keeping the far edge at or beyond `left` makes an inverted or outside rectangle empty, which
    // is refused below. On a source 1920 wide, 1900 to 2000 leaves 20 columns.
    const int width = std::clamp(area.right, left, source.width_) - left;
    const int height = std::clamp(area.bottom, top, source.height_) - top;
    if (width == 0 || height == 0) return false;

    SwsContext* const context =
        scaler.prepare(width, height, scalerFormat(source.format_), width_, height_, AV_PIX_FMT_BGRA);
    if (!context) return false;
    constexpr int kUnchanged = 1 << 16;
    const int* const matrix = sws_getCoefficients(conversion.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    // A reused context still has the previous call's matrix and ranges, so they are set on each
    // call.
    sws_setColorspaceDetails(context, matrix, conversion.fullRangeInput, matrix, 1, 0, kUnchanged, kUnchanged);

    std::scoped_lock guard(mutex_, source.mutex_);
    Planes from = source.planes(source.bytesToRead());
    from.data[0] += ptrdiff_t{top} * from.pitch[0] + rowBytes(source.format_, left);
    for (int plane = 1; from.data[plane]; ++plane) {
        // Chroma offsets round down to a whole sample: a crop at (5, 5) skips two chroma rows, and
        // 4 bytes in NV12 or 2 in each YV12 chroma plane.
        from.data[plane] += ptrdiff_t{top / 2} * from.pitch[plane] + rowBytes(source.format_, left & ~1, plane);
    }
    const Planes to = planes(bytesToWrite());
    if (sws_scale(context, from.data, from.pitch, 0, height, to.data, to.pitch) <= 0) return false;
    if (conversion.limitedRangeOutput) limitRange(to.data[0], pitch_, width_, height_);
    return true;
}

}  // namespace compat::d3d
