/*
 * Keeps bytes between `readPosition` and `writePosition`, which wrap at the end of the storage;
 * equal positions mean an empty ring. Beyond plain queueing, it can shorten playback by finding
 * the pitch period of the newest audio and moving the write position back by it. The mutex is
 * recursive because `putFrame` calls `putData` while holding it.
 */
#include "audio/qrvringbuffer.h"

#include <vuder/nlock.h>

#include <algorithm>
#include <cstring>

#include "audio/pitchsearch.h"

namespace {

constexpr int kFallbackSize = 10;
constexpr int kPitchWindowsPerSecond = 50;
/// Puts the low-pass corner near 600 Hz at any sample rate.
constexpr int kWindowBytesPerSmoothingStep = 160;

}  // namespace

void QRVRingBuffer::initWithBufferSize(int size) {
    NLock lock(mutex);
    storage.resize(size < 1 ? kFallbackSize : size);
    readPosition = writePosition = lastFrameSize = sampleRate = pitchWindow = 0;
}

void QRVRingBuffer::setSampleRate(int rate) {
    NLock lock(mutex);
    sampleRate = rate;
    // Two bytes per sample make 20 ms a twenty-fifth of the rate: 640 bytes at 16000 Hz.
    pitchWindow = rate / (kPitchWindowsPerSecond / 2);
}

int QRVRingBuffer::getSampleRate() const {
    NLock lock(mutex);
    return sampleRate;
}

int QRVRingBuffer::get_buffer_size() const {
    NLock lock(mutex);
    return capacity();
}

int QRVRingBuffer::availableDataSize() const {
    NLock lock(mutex);
    return queued();
}

bool QRVRingBuffer::putData(const char* source, int size) {
    NLock lock(mutex);
    if (size < 0 || capacity() - queued() <= size) return false;

    // With a capacity of 10 and the write position at 8, five bytes split into two at the end and
    // three at the start, and the position becomes 3.
    const int beforeEnd = std::min(size, capacity() - writePosition);
    std::copy_n(source, beforeEnd, get_buffer_head() + writePosition);
    std::copy_n(source + beforeEnd, size - beforeEnd, get_buffer_head());
    writePosition = (writePosition + size) % capacity();
    return true;
}

int QRVRingBuffer::getData(char* destination, int size) {
    NLock lock(mutex);
    if (size < 0 || queued() < size) return 0;

    const int beforeEnd = std::min(size, capacity() - readPosition);
    std::copy_n(get_buffer_head() + readPosition, beforeEnd, destination);
    std::copy_n(get_buffer_head(), size - beforeEnd, destination + beforeEnd);
    readPosition = (readPosition + size) % capacity();
    return 1;
}

void QRVRingBuffer::putFrame(const char* source, int size) {
    NLock lock(mutex);
    lastFrameSize = size;
    // At least one byte is free beforehand, so dropping `size` queued bytes leaves more than
    // `size` free, as `putData` demands.
    if (capacity() - queued() <= size) readPosition = (readPosition + std::min(size, queued())) % capacity();
    putData(source, size);
}

int QRVRingBuffer::getFrame(char* destination, int size) {
    getData(destination, size);
    return 1;
}

void QRVRingBuffer::clean() {
    NLock lock(mutex);
    writePosition = readPosition;
}

int QRVRingBuffer::findPitch(int level) const {
    NLock lock(mutex);
    // The search does not follow audio around the end of the storage.
    if (writePosition < pitchWindow) return 0;

    // Two frames, so that a period as long as the newest one still has a predecessor to be compared with.
    const int sampleCount = std::min(lastFrameSize, pitchWindow / 2);
    // Also the way out when no sample rate or no frame has been set.
    if (sampleCount < 1) return 0;
    std::vector<int16_t> newest(sampleCount);
    std::memcpy(newest.data(), &storage[writePosition - 2 * sampleCount], 2 * newest.size());
    const int smoothing = pitchWindow / kWindowBytesPerSmoothingStep;
    // The search works on the copy, so producer and consumer need not wait for it.
    lock.setUnlock();

    return 2 * pitch::findPeriod(newest, smoothing, level);
}

int QRVRingBuffer::tryFastPlay(int level) {
    const int period = findPitch(level);
    // The consumer may have read on during the search, so the period is checked against what is
    // still queued. Call this from the producer's thread: a put in between would move the end away
    // from the audio that was searched.
    NLock lock(mutex);
    if (period > queued()) return 0;
    writePosition = (writePosition - period + capacity()) % capacity();
    return period;
}
