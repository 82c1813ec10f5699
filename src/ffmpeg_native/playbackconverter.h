#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ffmpeg_native/pcmresampler.h"

/// Turns the engine's mono PCM into the blocks of a speaker that runs at another rate or channel count.
class PlaybackConverter {
public:
    /// How one block of the speaker is made up, in samples.
    struct Demand {
        int deviceSamples;
        int cached;  ///< What the resampler has left over, at the engine's rate.
        int need;    ///< What the engine must add.
    };

    /// Null on failure.
    static std::unique_ptr<PlaybackConverter> create(int engineRate, const PcmFormat& device);

    const PcmFormat& device() const { return device_; }

    Demand demandFor(size_t blockBytes) const;
    /// Room for the engine's samples, valid until the next call.
    std::span<char> inputFor(const Demand& demand);
    /// Converts what was written there. What the block cannot be filled with is silence.
    void convertInto(std::span<char> block);

private:
    PlaybackConverter(int engineRate, const PcmFormat& device) : engineRate_(engineRate), device_(device) {}

    void prime();

    const int engineRate_;
    const PcmFormat device_;
    FFmpegPtr<SwrContext> resampler_;
    /// The samples that the filter looks ahead. They are in the resampler but cannot be played yet.
    int64_t lookahead_ = 0;
    std::vector<char> input_;
};
