/*
 * Recycles equally sized memory blocks for pictures. `allocBuffer` wraps a block in a
 * `QRVMemBuffer`, whose destructor returns it. Each buffer shares ownership of its pool, so a pool
 * replaced by `setBlockSize` lasts until its blocks are back.
 */
#include "ffmpeg_native/qrvmempool.h"

#include <boost/pool/pool.hpp>
#include <mutex>

class QRVMemPool {
public:
    explicit QRVMemPool(int blockSize)
        : blockSize(blockSize), blocks_(strideOf(blockSize), QRVMemPoolHelp::kMaxBlocks) {}

    uint8_t* take() {
        std::lock_guard lock(mutex_);
        // Without this limit Boost would allocate a further chunk once the first is used up.
        if (out_ == QRVMemPoolHelp::kMaxBlocks) return nullptr;
        void* block = blocks_.malloc();
        // A failed call leaves Boost's next request smaller, so a second try can succeed.
        if (!block) block = blocks_.malloc();
        if (block) ++out_;
        return static_cast<uint8_t*>(block);
    }

    void giveBack(uint8_t* block) {
        std::lock_guard lock(mutex_);
        blocks_.free(block);
        --out_;
    }

    const int blockSize;

private:
    /// Keeps every block as well aligned as the first.
    static size_t strideOf(int blockSize) {
        constexpr size_t kAlignment = 64;
        // Rounds up to a multiple of 64: a size of 100 plus 128 of slack is 228, which becomes
        // 256.
        return (static_cast<size_t>(blockSize) + QRVMemPoolHelp::kSlack + kAlignment - 1) / kAlignment * kAlignment;
    }

    std::mutex mutex_;
    boost::pool<> blocks_;
    int out_ = 0;
};

QRVMemBuffer::QRVMemBuffer(uint8_t* data, int size, std::shared_ptr<QRVMemPool> pool)
    : data_(data), size_(size), pool_(std::move(pool)) {}

QRVMemBuffer::~QRVMemBuffer() {
    pool_->giveBack(data_);
}

QRVMemPoolHelp::QRVMemPoolHelp(int blockSize) : pool_(std::make_shared<QRVMemPool>(blockSize)) {}

int QRVMemPoolHelp::getBlockSize() const {
    return pool_->blockSize;
}

void QRVMemPoolHelp::setBlockSize(int blockSize) {
    if (blockSize != pool_->blockSize) pool_ = std::make_shared<QRVMemPool>(blockSize);
}

std::shared_ptr<QRVMemBuffer> QRVMemPoolHelp::allocBuffer() {
    uint8_t* block = pool_->take();
    return block ? std::make_shared<QRVMemBuffer>(block, pool_->blockSize, pool_) : nullptr;
}

FFMpegVideoImagePoolBuffer::FFMpegVideoImagePoolBuffer(std::shared_ptr<QRVMemBuffer> block) {
    FFMpegVideoImagePoolBuffer::setBuffer(std::move(block));
}

FFMpegVideoImagePoolBuffer::~FFMpegVideoImagePoolBuffer() {
    releaseOrFreeBuf();
    // Lowers the block's picture count, which dropping the reference alone would not do.
    FFMpegVideoImagePoolBuffer::setBuffer(nullptr);
}

void FFMpegVideoImagePoolBuffer::setBuffer(std::shared_ptr<QRVMemBuffer> block) {
    // Counting up first keeps the count above zero when the same block is set again.
    if (block) ++block->pictures_;
    if (block_) --block_->pictures_;
    block_ = std::move(block);
    blockSize_ = block_ ? block_->size() : 0;
}
