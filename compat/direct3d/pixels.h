#pragma once

#include <d3d9.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <memory>
#include <mutex>
#include <optional>

struct AVFrame;
struct SwsContext;

namespace compat::d3d {

constexpr DWORD kNV12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr DWORD kYV12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr DWORD kIMC3 = MAKEFOURCC('I', 'M', 'C', '3');
constexpr DWORD kP010 = MAKEFOURCC('P', '0', '1', '0');
constexpr DWORD kP016 = MAKEFOURCC('P', '0', '1', '6');

/// A libswscale context that is kept for as long as the sizes and formats stay.
class Scaler {
public:
    Scaler() = default;
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;
    ~Scaler();

    /// Null when there is no such conversion.
    SwsContext* prepare(int width, int height, AVPixelFormat format, int toWidth, int toHeight, AVPixelFormat toFormat);

private:
    SwsContext* context_ = nullptr;
};

/// What a video processor has been told about its stream and its output.
struct Conversion {
    std::optional<RECT> crop;
    bool bt709 = false;
    bool fullRangeInput = false;
    bool limitedRangeOutput = false;
};

/// The memory of one surface or texture slice, in the standard layout of its format. Rows are always padded, as they
/// are on a GPU, and nothing is allocated until the first use. Thread-safe.
class Pixels {
public:
    /// `format` is a fourcc or one of the 32-bit RGB `D3DFORMAT`s.
    static bool canHold(DWORD format, UINT width, UINT height);
    static bool isYCbCr(DWORD format);

    Pixels(DWORD format, UINT width, UINT height);

    DWORD format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }

    /// The bytes, which the operations below leave alone until `unlock`. Null when they are locked already.
    uint8_t* lock();
    /// False when they were not locked.
    bool unlock();

    /// Does nothing unless `source` has the same size and format.
    void copyFrom(Pixels& source);
    /// Puts a decoded picture in the top left corner. False when it does not fit.
    bool store(const AVFrame& picture, Scaler& scaler);
    /// Stretches a YCbCr `source` over these RGB pixels. False when that cannot be done.
    bool convertFrom(Pixels& source, const Conversion& conversion, Scaler& scaler);

private:
    /// In the order luma, Cb, Cr, as libswscale takes them.
    struct Planes {
        uint8_t* data[4];
        int pitch[4];
    };

    Planes planes(uint8_t* bytes) const;
    size_t byteCount() const;
    uint8_t* bytesToRead();
    uint8_t* bytesToWrite();

    const DWORD format_;
    const int width_;
    const int height_;
    const int pitch_;

    std::mutex mutex_;
    std::shared_ptr<uint8_t[]> bytes_;
    std::shared_ptr<uint8_t[]> locked_;
};

/// What both kinds of video processor are.
struct Processor {
    Conversion conversion;
    Scaler scaler;

    HRESULT blit(Pixels& source, Pixels& target) {
        return target.convertFrom(source, conversion, scaler) ? S_OK : E_INVALIDARG;
    }
};

}  // namespace compat::d3d
