#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

/// The rules of mono 16-bit PCM that the send and the receive path share.
namespace pcm {

constexpr int kSampleBytes = 2;

/// Below it the shortest frame has too few samples to measure a level from.
constexpr int kMinSampleRate = 4000;

/// Samples are copied in and out, since a device's or a host's bytes need not be aligned.
inline int16_t sampleAt(const void* audio, int index) {
    int16_t sample;
    std::memcpy(&sample, static_cast<const char*>(audio) + index * kSampleBytes, kSampleBytes);
    return sample;
}

inline void setSample(void* audio, int index, int16_t sample) {
    std::memcpy(static_cast<char*>(audio) + index * kSampleBytes, &sample, kSampleBytes);
}

/// Half a sample in a ring would turn everything after it into noise.
constexpr int wholeSampleBytes(int bytes) {
    return bytes - bytes % kSampleBytes;
}

constexpr int durationMs(int bytes, int sampleRate) {
    return static_cast<int>(int64_t{bytes} * 1000 / sampleRate / kSampleBytes);
}

/// The mean magnitude of every twentieth sample; 0 for fewer than twenty.
inline int meanMagnitude(const void* audio, int samples) {
    constexpr int kStride = 20;
    if (samples < kStride) return 0;
    int64_t sum = 0;
    for (int i = 0; i < samples; i += kStride) sum += std::abs(sampleAt(audio, i));
    return static_cast<int>(sum / (samples / kStride));
}

/// The mean magnitude that each volume level of a frame context stands for.
constexpr std::array kVolumeLevels{0, 10, 20, 40, 70, 110, 160, 220, 290, 370, 460, 560, 680, 820, 1000, 1200};

constexpr int volumeLevelOf(int meanMagnitude) {
    return static_cast<int>(std::ranges::upper_bound(kVolumeLevels, meanMagnitude) - kVolumeLevels.begin()) - 1;
}

/// How many frames of this length make 20 ms, at least one. It keeps smoothing independent of the frame length.
constexpr int frameWeight(int frameMs) {
    return std::max(1, 20 / frameMs);
}

/// A speaking level, smoothed over about 200 ms and reported about as often.
class LevelMeter {
public:
    /// True when a report is due.
    bool add(int meanMagnitude, int frameWeight) {
        const int frames = 10 * frameWeight;
        average = (frames * average + meanMagnitude) / (frames + 1);
        if (++sinceReport < frames) return false;
        sinceReport = 0;
        return true;
    }

    int level() const { return average; }

private:
    int average = 0;
    int sinceReport = 0;
};

}  // namespace pcm
