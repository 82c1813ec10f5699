/*
 * Subtracts the speaker's echo from captured audio, one 10 ms block at a time. Playback audio
 * enters through `putReferenceAudio` and queues in a ring; for each microphone block `filterAudio`
 * takes one block of it and hands both to the canceller, which writes the result back in place.
 * The ring with its overflow counters and the canceller state have a lock each, and the two are
 * never held together. A missing reference block is replaced by silence, and an overfull ring
 * loses its oldest audio.
 */
#include "audio/qrvaudiofilteraec3.h"

#include <lm3alib.h>
#include <vuder/clock.h>
#include <vuder/log.h>
#include <vuder/nlock.h>

#include "audio/pcm.h"

namespace {

constexpr int kReferenceBlocks = 80;
constexpr int kOverflowWindowMs = 5000;
constexpr int kToleratedOverflows = 5;

/// What to drop of `queued` bytes so that only as much stays as one block of `blockBytes`, or else nothing.
constexpr int allButOneBlock(int queued, int blockBytes) {
    // With 960-byte blocks, 76800 queued bytes give a drop of 75840 and leave 960; 960 queued
    // bytes are dropped entirely.
    return queued > blockBytes ? queued - blockBytes : queued;
}

}  // namespace

// The maximum keeps a negative rate from turning into a huge vector size. `farEnd` and `output`
// take their size from `nearEnd`, so it must be declared before them.
QRVAudioFilterAEC3::QRVAudioFilterAEC3(int sampleRate)
    : QRVAudioFilterProtocol(sampleRate),
      echoState(makeEchoState(false)),
      nearEnd(std::max(samplesPer10ms(), 0)),
      farEnd(nearEnd.size()),
      output(nearEnd.size()),
      referenceRing(samplesPer10ms() * pcm::kSampleBytes * kReferenceBlocks) {}

QRVAudioFilterAEC3::EchoState QRVAudioFilterAEC3::makeEchoState(bool withAgc) const {
    return {webrtc_aec_state_init(sampleRate, 1, withAgc ? LM3A_AGC_ON : LM3A_AGC_OFF, 0), webrtc_aec_state_destroy};
}

void QRVAudioFilterAEC3::enableAgc(bool on) {
    // Made and destroyed outside the lock, which the capture thread needs every 10 ms.
    EchoState state = makeEchoState(on);
    {
        std::lock_guard lock(stateLock);
        echoState.swap(state);
    }
    QRV_TRACE("%s", on ? "enable agc2" : "disable agc2");
}

void QRVAudioFilterAEC3::setFixGain(float gain) {
    {
        std::lock_guard lock(stateLock);
        webrtc_aec_state_fixed_gain(echoState.get(), gain);
    }
    QRV_TRACE("set agc fix gain to %f", gain);
}

// At 48000 Hz, 1920 bytes are 960 samples and thus two blocks of 480. A frame with a remainder is
// left unchanged as a whole, and so is one at a rate below 100, where a block has no samples.
void QRVAudioFilterAEC3::filterAudio(char* data, int bytes, int) {
    const int samples = bytes / pcm::kSampleBytes;
    const int block = samplesPer10ms();
    const int blocks = block > 0 ? samples / block : 0;
    if (samples != blocks * block) {
        QRV_WARN("filter AEC3 不能处理的size：%d.sample:%d, cnt:%d,frames:%d", bytes, samples, block, blocks);
        return;
    }
    for (int i = 0; i < blocks; ++i) cancelBlock(data + i * block * pcm::kSampleBytes);
}

void QRVAudioFilterAEC3::cancelBlock(char* block) {
    const int bytes = samplesPer10ms() * pcm::kSampleBytes;
    std::memcpy(nearEnd.data(), block, bytes);
    takeReference(bytes);
    {
        std::lock_guard lock(stateLock);
        // `block` is overwritten only on success, so when the canceller fails the microphone's
        // audio passes through as it was.
        if (webrtc_aec_cancel(echoState.get(), nearEnd.data(), farEnd.data(), output.data()) == 0)
            std::memcpy(block, output.data(), bytes);
    }
    farEndDump.write(farEnd.data(), bytes);
    nearEndDump.write(nearEnd.data(), bytes);
    // Written from `block` rather than `output`, so the dump shows what really went on, also after
    // a failure.
    outputDump.write(block, bytes);
}

void QRVAudioFilterAEC3::takeReference(int bytes) {
    NLock lock(referenceLock);
    // A reference shorter than a block stays queued until the rest has come; silence stands in for
    // it now.
    if (referenceRing.hasFrameOfSize(bytes))
        referenceRing.getFrame(reinterpret_cast<char*>(farEnd.data()), bytes);
    else
        std::ranges::fill(farEnd, 0);
}

void QRVAudioFilterAEC3::putReferenceAudio(const char* data, int bytes) {
    if (bytes <= 0) return;
    bytes = pcm::wholeSampleBytes(bytes);

    NLock lock(referenceLock);
    if (referenceRing.putData(data, bytes)) return;
    // The first put was refused for lack of room, so the oldest audio goes before the second try.
    makeRoomForReference(bytes);
    referenceRing.putData(data, bytes);
}

void QRVAudioFilterAEC3::makeRoomForReference(int bytes) {
    const int queued = referenceRing.availableDataSize();
    int drop = allButOneBlock(queued, bytes);

    countOverflow();
    if (overflowCount <= kToleratedOverflows) {
        // Up to five counted overflows cost just twice the new data: with 76800 bytes queued and
        // 1920 coming, 3840 are dropped. If less than that is queued, the drop from
        // `allButOneBlock` stands.
        if (queued / 2 >= bytes) drop = 2 * bytes;
        QRV_WARN("AEC3 reference buffer full:%d, put:%d. pick %d first.", queued, bytes, drop);
    } else {
        // The reference has run so far ahead of the microphone that it is of no use: start again from the present.
        QRV_WARN("AEC3 reference buffer full:%d, put:%d. Too many full in short time, pick %d first.", queued, bytes,
                 drop);
        overflowCount = 0;
        overflowWindowStart = 0;
    }

    std::array<char, 1024> scratch;
    // The ring is emptied through `scratch` in pieces: 3840 bytes go as three times 1024 and then
    // 768. `drop` ends at or below zero.
    for (const int piece = scratch.size(); drop > 0; drop -= piece)
        referenceRing.getData(scratch.data(), std::min(drop, piece));
}

void QRVAudioFilterAEC3::countOverflow() {
    const int64_t now = currentTimeMs();
    const int64_t elapsed = now - overflowWindowStart;
    // The first overflow, a clock that went back and a gap of 5000 ms or more each start a new
    // count. Otherwise a fourth overflow 2500 ms after the start gives 4 - 2 = 2, and the window
    // starts again from now.
    if (++overflowCount == 1 || elapsed < 0 || elapsed >= kOverflowWindowMs) {
        overflowCount = 1;
        overflowWindowStart = now;
    } else if (elapsed >= 1000) {
        // Each second forgives one overflow.
        overflowCount = std::max(1, overflowCount - static_cast<int>(elapsed / 1000));
        overflowWindowStart = now;
    }
}
