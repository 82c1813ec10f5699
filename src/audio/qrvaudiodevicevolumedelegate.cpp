/*
 * Turns blocks of 16-bit PCM into a coarse level from 0 to 9: the loudest sample since the last
 * report is kept, looked up in a table, reported, and then reduced to a quarter.
 */
#include <ravor/audio/qrvaudiodevicevolumedelegate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPeakPerStep = 1000;
// A sample of -32768 has magnitude 32768, so 32 is the highest step and needs the 33rd entry.
constexpr std::array<int, 33> kLevelOfStep{0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                           7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

int peakOf(const char* pcm, int bytes) {
    int peak = 0;
    for (int offset = 0; offset + 1 < bytes; offset += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, pcm + offset, sizeof sample);
        peak = std::max(peak, std::abs(int{sample}));
    }
    return peak;
}

}  // namespace

void QRVAudioDeviceVolumeDelegate::init(int interval) {
    frameCount_ = 0;
    peak_ = 0;
    reportInterval_ = interval;
}

void QRVAudioDeviceVolumeDelegate::init(int period, int blockDuration) {
    init(blockDuration == 0 ? period : period / blockDuration);
}

int QRVAudioDeviceVolumeDelegate::getVolume() {
    return peak_;
}

void QRVAudioDeviceVolumeDelegate::setAudioFrameVolume(const char* pcm, int bytes) {
    peak_ = std::max(peak_.load(), peakOf(pcm, bytes));
    // The count is compared before it is raised, so an interval of 10 reports on the eleventh
    // block.
    if (frameCount_++ < reportInterval_) return;

    onAudioDeviceVolume(kLevelOfStep[peak_ / kPeakPerStep]);
    frameCount_ = 0;
    peak_ = peak_ / 4;  // The needle sinks instead of dropping.
}
