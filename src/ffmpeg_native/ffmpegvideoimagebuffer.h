#pragma once

#include <ravor/video/lmvideoimagebuffer.h>
#include <vuder/buffer.h>

#include <vector>

/// A decoded picture in host memory, its planes one after the other and its rows not padded.
/// Its maker sets the fields before handing it on.
class FFMpegVideoImageBuffer : public LMVideoImageBuffer {
public:
    explicit FFMpegVideoImageBuffer(shared_const_buffer buffer) : buffer(std::move(buffer)) {}

    const void* getNativeBufferObj() const override { return this; }
    LMVideoSize getImageSize() const override { return size; }
    bool isDMA() const override { return false; }
    const uint8_t* getRawBuffer() const override { return buffer.data(); }
    unsigned int getRawBufferSize() const override { return static_cast<unsigned int>(buffer.size()); }
    LMPixelFormat getPixelFormat() override { return pixelFormat; }
    uint64_t getTs() const override { return ts; }
    ~FFMpegVideoImageBuffer() override { releaseOrFreeBuf(); }
    void retain() override {}
    void release() override {}
    void free() override {}
    NativeBufferOwnMode getOwnMode() final { return NativeBufferSelfManaged; }

    virtual void setBuffer(shared_const_buffer value) { buffer = std::move(value); }
    virtual void setSize(int32_t width, int32_t height) { size = {width, height}; }
    virtual void setPixelFormat(LMPixelFormat value) { pixelFormat = value; }
    virtual void setTs(uint64_t value) { ts = value; }

private:
    shared_const_buffer buffer;
    LMPixelFormat pixelFormat = LMPixelFormatNone;
    LMVideoSize size;
    uint64_t ts = 0;
};

/// The memory for a stream of pictures: two buffers in turn, and more while a consumer holds on to pictures.
/// Not thread-safe, though the buffers may be let go on any thread.
class PictureBuffers {
public:
    /// A buffer of `size` bytes to which no earlier picture refers any more.
    shared_const_buffer take(size_t size);

private:
    std::vector<shared_const_buffer> m_out_bufs = std::vector<shared_const_buffer>(2);
    size_t m_out_buf_idx = 0;
};
