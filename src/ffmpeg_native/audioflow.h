#pragma once

// The device's side of the engine's format: mono 16-bit PCM.

#include <atomic>
#include <cstdint>
#include <memory>

constexpr int kPcmSampleBytes = 2;

/// 0 for a rate too low to work with.
constexpr int pcmBytesPerMs(int rate) {
    return static_cast<int>(int64_t{rate} * kPcmSampleBytes / 1000);
}

/// Recorded PCM on its way to the record callback. Copies share the bytes.
struct PcmBlock {
    /// Silence, aligned for vector instructions.
    static PcmBlock allocate(int size);

    int samples() const { return size / kPcmSampleBytes; }

    std::shared_ptr<char> bytes;
    int size = 0;
};

/// How much has gone each way since a device last started. Echo cancellation needs the two to stay level.
struct AudioFlow {
    /// The one balance of the process, kept like the other capture statistics: a process records and plays through
    /// one device at a time, and each `start` zeroes it. Two devices running at once would add their bytes to the
    /// same balance, and the start of either would zero it under the other: the echo canceller's lead would be wrong.
    static AudioFlow& ofProcess();

    std::atomic<int64_t> recordedBytes{0};
    std::atomic<int64_t> playedBytes{0};

    int64_t playbackLead() const { return playedBytes - recordedBytes; }

    void reset() {
        recordedBytes = 0;
        playedBytes = 0;
    }
};
