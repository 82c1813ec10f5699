#pragma once

#include <ravor/ffmpeg_native/hardware_surface_decoder/videosurfaceinterop.h>
#include <ravor/video/lmvideoimagebuffer.h>
#include <vuder/buffer.h>

#include <memory>
#include <vector>

/// A picture from a hardware decoder. This class itself is a zero-copy picture: its planes are null and its pixels
/// are reached with `map`. Only its decoder writes to it, before handing it on.
class RAVOR_API LMHardwareVideoImageBuffer : public LMVideoImageBuffer {
public:
    LMHardwareVideoImageBuffer(LMVideoSize size, const LMPixelFormatEx& format);

    const void* getNativeBufferObj() const override { return this; }
    LMVideoSize getImageSize() const override { return size_; }
    bool isDMA() const override { return true; }
    const uint8_t* getRawBuffer() const override { return nullptr; }
    unsigned int getRawBufferSize() const override { return 0; }
    LMPixelFormat getPixelFormat() override { return static_cast<LMPixelFormat>(pixelFormatFFmpeg()); }
    /// The timestamp in milliseconds.
    uint64_t getTs() const override;
    ~LMHardwareVideoImageBuffer() override;
    void retain() override {}
    void release() override {}
    void free() override {}
    NativeBufferOwnMode getOwnMode() override { return NativeBufferOwnedByHardware; }
    virtual int channelCount() const;

    bool isValid() const { return size_.width > 0 && size_.height > 0 && format_.isValid(); }
    explicit operator bool() const { return isValid(); }

    LMPixelFormatEx format() const { return format_; }
    LMPixelFormatEx::PixelFormat pixelFormat() const { return format_.pixelFormat(); }
    int pixelFormatFFmpeg() const { return format_.pixelFormatFFmpeg(); }
    int planeCount() const { return static_cast<int>(planes_.size()); }

    /// For a plane that does not exist these log a line, and give null or 0 or do nothing.
    uint8_t* bits(int plane = 0);
    const uint8_t* constBits(int plane = 0) const;
    /// The distance from one row to the next, padding included.
    int bytesPerLine(int plane = 0) const;
    void setBytesPerLine(int bytes, int plane = 0);

    /// Takes `planeCount` entries.
    void setBytesPerLine(const int* bytes);
    /// Entries past `planeCount` are dropped; a plane without an entry has no pitch.
    void setBytesPerLine(std::vector<int> bytes);

    /// The bytes of a row without its padding.
    int effectiveBytesPerLine(int plane) const { return format_.bytesPerLine(size_.width, plane); }
    int planeWidth(int plane) const { return format_.width(size_.width, plane); }
    int planeHeight(int plane) const { return format_.height(size_.height, plane); }

    /// Width over height unless another ratio was set; 0 without a size.
    float displayAspectRatio() const;
    void setDisplayAspectRatio(float ratio) { displayAspectRatio_ = ratio; }

    /// When the picture left its decoder, in seconds since 1970.
    void set_timestamp(double seconds) { timestamp_ = seconds; }
    double get_timestamp() const { return timestamp_; }

    /// Whether the host's texture is a rectangle texture. The SDK's decoders never ask for one.
    void set_target_is_rect(bool isRect) { targetIsRect_ = isRect; }
    bool get_target_is_rect() const { return targetIsRect_; }

    void set_surface_interop(std::shared_ptr<VideoSurfaceInterop> interop) { interop_ = std::move(interop); }
    std::shared_ptr<VideoSurfaceInterop> get_surface_interop() const { return interop_; }

    /// The operations of `VideoSurfaceInterop`. Without an interop or such a plane they give null or do nothing.
    void* map(SurfaceType type, void* handle, int plane = 0) { return map(type, handle, format_, plane); }
    void* map(SurfaceType type, void* handle, const LMPixelFormatEx& format, int plane = 0);
    void unmap(void* handle);
    void* createInteropHandle(void* handle, SurfaceType type, int plane);

protected:
    void setPlane(int plane, uint8_t* bytes);

private:
    bool canMap(int plane) const { return interop_ && plane >= 0 && plane < planeCount(); }

    LMPixelFormatEx format_;
    LMVideoSize size_;
    std::shared_ptr<VideoSurfaceInterop> interop_;
    std::vector<int> bytesPerLine_;
    std::vector<uint8_t*> planes_;
    double timestamp_ = 0;
    float displayAspectRatio_ = 0;
    bool targetIsRect_ = false;
};

/// A hardware decoder's picture in host memory. Its rows keep the padding of the surface, so read it with `constBits`
/// and `bytesPerLine`. The bytes stay as they are for as long as it is held.
class RAVOR_API LMHardwareVideoImageBufferCopiedToHost : public LMHardwareVideoImageBuffer {
public:
    using LMHardwareVideoImageBuffer::LMHardwareVideoImageBuffer;

    const uint8_t* getRawBuffer() const override { return real_image_buffer.data(); }
    unsigned int getRawBufferSize() const override { return static_cast<unsigned int>(real_image_buffer.size()); }
    ~LMHardwareVideoImageBufferCopiedToHost() override;

    void setRealImageBuffer(shared_const_buffer buffer) { real_image_buffer = std::move(buffer); }
    /// `bytes` is null or lies in the buffer.
    void setBits(int plane, uint8_t* bytes);

private:
    shared_const_buffer real_image_buffer;
};
