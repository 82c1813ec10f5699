#pragma once

// The memory that captured pictures are written into: allocated once for each picture size, then used again and again.

#include <ravor/video/lmvideoimagebuffer.h>

#include <atomic>
#include <cstdint>
#include <memory>

/// The blocks of one size. It lives until the last of them has come back.
class QRVMemPool;

/// One block. It goes back to its pool with the last reference, on whichever thread drops that.
class QRVMemBuffer {
public:
    QRVMemBuffer(uint8_t* data, int size, std::shared_ptr<QRVMemPool> pool);
    QRVMemBuffer(const QRVMemBuffer&) = delete;
    QRVMemBuffer& operator=(const QRVMemBuffer&) = delete;
    ~QRVMemBuffer();

    /// Not zeroed. `QRVMemPoolHelp::kSlack` more bytes than `size` may be written.
    uint8_t* data() const { return data_; }
    int size() const { return size_; }

    /// While a picture refers to the block it must not be written.
    bool holdsPicture() const { return pictures_ > 0; }

private:
    friend class FFMpegVideoImagePoolBuffer;

    uint8_t* const data_;
    const int size_;
    const std::shared_ptr<QRVMemPool> pool_;
    std::atomic<int> pictures_{0};
};

/// Hands out blocks of one size. It is for one thread at a time, though its blocks can go anywhere.
class QRVMemPoolHelp {
public:
    /// How many blocks of one size can be out at once; room for all of them is reserved with the first.
    static constexpr int kMaxBlocks = 32;
    /// FFmpeg's scaler writes whole vectors, and so past the end of a row.
    static constexpr int kSlack = 128;

    explicit QRVMemPoolHelp(int blockSize);

    int getBlockSize() const;
    /// Blocks of the earlier size stay valid.
    void setBlockSize(int blockSize);
    /// Empty when `kMaxBlocks` are out or there is no memory.
    std::shared_ptr<QRVMemBuffer> allocBuffer();

private:
    std::shared_ptr<QRVMemPool> pool_;
};

/// A captured picture: its planes one after the other, without padding, in a block that it shares and never copies.
/// The setters are for the time before it is handed on.
class FFMpegVideoImagePoolBuffer : public LMVideoImageBuffer {
public:
    explicit FFMpegVideoImagePoolBuffer(std::shared_ptr<QRVMemBuffer> block);
    FFMpegVideoImagePoolBuffer(const FFMpegVideoImagePoolBuffer&) = delete;
    FFMpegVideoImagePoolBuffer& operator=(const FFMpegVideoImagePoolBuffer&) = delete;

    const void* getNativeBufferObj() const override { return this; }
    LMVideoSize getImageSize() const override { return size_; }
    bool isDMA() const override { return false; }
    const uint8_t* getRawBuffer() const override { return blockSize_ != 0 ? block_->data() : nullptr; }
    unsigned int getRawBufferSize() const override { return blockSize_; }
    LMPixelFormat getPixelFormat() override { return pixelFormat_; }
    uint64_t getTs() const override { return ts_; }

    ~FFMpegVideoImagePoolBuffer() override;

    void retain() override {}
    void release() override {}
    void free() override {}
    NativeBufferOwnMode getOwnMode() override { return NativeBufferSelfManaged; }

    virtual void setBuffer(std::shared_ptr<QRVMemBuffer> block);
    virtual void setSize(LMVideoSize size) { size_ = size; }
    virtual void setPixelFormat(LMPixelFormat format) { pixelFormat_ = format; }
    virtual void setTs(uint64_t ts) { ts_ = ts; }

private:
    std::shared_ptr<QRVMemBuffer> block_;
    uint32_t blockSize_ = 0;
    LMPixelFormat pixelFormat_ = LMPixelFormatNone;
    LMVideoSize size_;
    uint64_t ts_ = 0;
};
