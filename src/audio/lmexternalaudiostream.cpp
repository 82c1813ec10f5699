/*
 * Converts a host's audio to mono at the output rate and stores it in a ring until the mixer takes
 * it. `append` checks that the block fits, resamples it, applies the volume and fills the ring,
 * while `getData` empties it. `mutex_` keeps `append`, `setVolume`, `clean` and `close` apart.
 * Without an implementation from the factory the stream is invalid and takes nothing.
 */
#include <ravor/audio/lmexternalaudiostream.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "audio/qrvringbuffer.h"

namespace {

/// For the samples that the resampler still holds of the block before.
constexpr int64_t kMarginMs = 5;

// At a rate of 48000, a tenth of a second is 4800 samples, and the ring gets a hundred times their
// bytes. The 64-bit arithmetic and the clamp keep high rates from overflowing and turn a negative
// one into 0.
int tenSecondsOfMono(int rate) {
    const int64_t tenthOfASecond = int64_t{LMExternalAudioStream::FMT_SIZE} * rate / 10;
    return static_cast<int>(std::clamp<int64_t>(tenthOfASecond * 100, 0, INT_MAX / 2));
}

// `samples` counts one channel: 480 at 48000 Hz last 10 ms. A rate of zero or less gives 0 rather
// than a division by zero.
int64_t durationMs(unsigned samples, int rate) {
    return rate > 0 ? int64_t{samples} * 1000 / rate : 0;
}

}  // namespace

std::atomic<int> LMExternalAudioStream::ex_stream_idx{1};

LMExternalAudioStream::LMExternalAudioStream(int outputRate, int inputRate, int inputChannels,
                                             LMExternalAudioStreamImplFactory factory)
    : outputRate_(outputRate),
      inputRate_(inputRate),
      inputChannels_(inputChannels),
      index_(ex_stream_idx++),
      ring_(std::make_unique<QRVRingBuffer>(tenSecondsOfMono(outputRate))) {
    // The factory returns a `void*`, so nothing checks that it really points to an
    // `LMExternalAudioStreamImpl`. `impl_` owns the result.
    if (factory) impl_.reset(static_cast<LMExternalAudioStreamImpl*>(factory(this)));
}

LMExternalAudioStream::~LMExternalAudioStream() = default;

bool LMExternalAudioStream::append(const char* data, unsigned bytes) {
    std::lock_guard lock(mutex_);
    if (!isValid() || inputRate_ <= 0 || inputChannels_ <= 0 || outputRate_ <= 0 || (!data && bytes > 0)) return false;

    // The room can only grow meanwhile: the mixer takes, and nobody else puts.
    const auto room = static_cast<unsigned>(ring_->get_buffer_size() - ring_->availableDataSize());
    // A block is taken whole or refused. With room for 100 ms, one of 95 ms is taken and one of 96
    // ms is not.
    if (inputDurationByByteSize(bytes) > durationMs(symCntByByteSize(room, 1), outputRate_) - kMarginMs) return false;

    if (!impl_->resample_inited()) {
        impl_->make_sure_buffer_size(static_cast<unsigned>(ring_->get_buffer_size()));
        impl_->init_resample(outputRate_, 1, inputRate_, inputChannels_);
    }
    const unsigned converted = impl_->resample(room, data, bytes);
    // Tells a resampler that is not running from one that merely gave no output for this block,
    // which counts as success below.
    if (!impl_->resample_inited()) return false;
    impl_->applyVolume();
    return converted == 0 || ring_->putData(impl_->getBufferPtr(), static_cast<int>(converted));
}

// Does not take `mutex_`, so the mixer need not wait while `append` resamples. A size above
// `INT_MAX` is refused, as the cast could make it negative.
bool LMExternalAudioStream::getData(char* destination, unsigned bytes) {
    return bytes <= INT_MAX && ring_->getData(destination, static_cast<int>(bytes)) != 0;
}

bool LMExternalAudioStream::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    return impl_ && impl_->setVolume(volume);
}

void LMExternalAudioStream::clean() {
    std::lock_guard lock(mutex_);
    // Both are cleaned under one lock, so no `append` can put a block in between.
    ring_->clean();
    if (impl_) impl_->clean();
}

void LMExternalAudioStream::close() {
    std::lock_guard lock(mutex_);
    if (impl_) impl_->close();
}

bool LMExternalAudioStream::isValid() {
    return impl_ && impl_->isValid();
}

int LMExternalAudioStream::getStreamIndex() const {
    return index_;
}

unsigned LMExternalAudioStream::byteSizeBySymCnt(unsigned samples, int channels) {
    return samples * FMT_SIZE * static_cast<unsigned>(channels);
}

unsigned LMExternalAudioStream::symCntByByteSize(unsigned bytes, int channels) {
    return channels > 0 ? bytes / FMT_SIZE / static_cast<unsigned>(channels) : 0;
}

int LMExternalAudioStream::inputDurationByByteSize(unsigned bytes) const {
    const int64_t duration = durationMs(symCntByByteSize(bytes, inputChannels_), inputRate_);
    return static_cast<int>(std::min<int64_t>(duration, INT_MAX));
}
