#pragma once

#include <algorithm>
#include <optional>

/// How the audio engine adapts to the network and to the size of the call.
namespace audiorules {

struct SendFormat {
    int quality;
    int frameMs;

    bool operator==(const SendFormat&) const = default;
};

/// The encoder's step and the packet length for a budget in kbit/s. Longer packets save header bytes; two bands keep
/// the previous length, so that a budget near a boundary does not switch it back and forth.
constexpr SendFormat sendFormatFor(int budget, int previousFrameMs, bool multiparty) {
    if (budget < 30) return {0, 40};
    if (budget < 60) return {1, std::max(previousFrameMs, 20)};
    if (budget < 80) return {1, 20};
    if (budget < 100) return {1, previousFrameMs > 10 ? 20 : 10};
    if (budget < 120) return {2, 10};
    return {std::min(budget / 40, multiparty ? 8 : 10), 10};
}

/// How many more times a sender's packets should be sent, one step at a time, given his loss in percent.
constexpr int nextRepeatFactor(int factor, int lossRate) {
    const int step = lossRate < 4 ? -1 : lossRate > 10 ? 1 : 0;
    return std::clamp(factor + step, 0, 5);
}

/// The silence gap for a call of so many people; nothing while all of them fit into the mix.
constexpr std::optional<float> silenceGapFor(int people, int maxMixNum) {
    if (people <= maxMixNum) return std::nullopt;
    return people < 10 ? 1.0f : people < 20 ? 1.5f : people < 30 ? 2.0f : 2.5f;
}

/// A fixed gain, or a change of one, counts above this many dB.
constexpr float kNegligibleGain = 0.01f;

/// The denoise level that takes the suppressor out of the filters.
constexpr int kDenoiseRemoved = -1;

}  // namespace audiorules
