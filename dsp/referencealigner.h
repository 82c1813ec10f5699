#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dsp {

/// Holds the far end's audio back until its echo is about to reach the microphone. The adaptive filter spans only
/// 128 ms, and the buffers of a sound system often add more than that.
///
/// The delay is found to the nearest block, by when the loudness of the two signals rises and falls together.
class ReferenceAligner {
public:
    using Block = std::span<const int16_t>;

    /// The length of 10 ms.
    explicit ReferenceAligner(size_t blockSamples) : history(kLags * blockSamples) {}

    /// The far-end block that belongs to this near-end block. Valid until the next call.
    Block align(Block nearEnd, Block farEnd);

private:
    /// Echoes are found up to 800 ms.
    static constexpr size_t kLags = 80;

    /// The change of a signal's loudness from block to block, which marks its syllables whatever its level.
    struct Onsets {
        float next(Block block);

        float loudness = 0;
        float energy = 0;  ///< Of the recent changes.
    };

    size_t slotOf(size_t lag) const { return (newest + kLags - lag) % kLags; }
    void correlate(Block nearEnd, Block farEnd);
    void follow();

    std::vector<int16_t> history;
    std::array<float, kLags> farChanges{};
    size_t newest = 0;

    Onsets nearOnsets;
    Onsets farOnsets;
    std::array<float, kLags> correlation{};

    // In blocks.
    size_t heldBack = 0;
    int misalignedFor = 0;
};

}  // namespace dsp
