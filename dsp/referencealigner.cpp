#include "referencealigner.h"

#include <algorithm>
#include <cmath>

namespace dsp {
namespace {

/// Remembers about three seconds.
constexpr float kMemory = 0.9967f;
/// Changes below this mean square, -56 dBFS, are those of the noise.
constexpr float kNoisePower = 50 * 50;
constexpr float kMinCorrelation = 0.4f;
/// Moving the reference makes the filter learn the room again, so it takes this many blocks of evidence.
constexpr int kPatience = 50;
/// Where in the filter's span the echo is placed, and the latest at which it may stay, in blocks.
constexpr size_t kLead = 3;
constexpr size_t kMaxLead = 7;

}  // namespace

float ReferenceAligner::Onsets::next(Block block) {
    float sum = 0;
    for (const float sample : block) sum += sample * sample;
    const float now = std::log1p(sum / static_cast<float>(block.size()) / kNoisePower);

    const float change = now - loudness;
    loudness = now;
    energy = kMemory * energy + change * change;
    return change;
}

ReferenceAligner::Block ReferenceAligner::align(Block nearEnd, Block farEnd) {
    newest = (newest + 1) % kLags;
    std::ranges::copy(farEnd, &history[newest * farEnd.size()]);
    correlate(nearEnd, farEnd);
    follow();
    return {&history[slotOf(heldBack) * farEnd.size()], farEnd.size()};
}

void ReferenceAligner::correlate(Block nearEnd, Block farEnd) {
    farChanges[newest] = farOnsets.next(farEnd);
    const float nearChange = nearOnsets.next(nearEnd);
    for (size_t lag = 0; lag < kLags; ++lag)
        correlation[lag] = kMemory * correlation[lag] + nearChange * farChanges[slotOf(lag)];
}

void ReferenceAligner::follow() {
    const auto peak = std::ranges::max_element(correlation);
    const auto lag = static_cast<size_t>(peak - correlation.begin());
    const size_t wanted = lag - std::min(lag, kLead);

    const bool isEcho = *peak > kMinCorrelation * std::sqrt(nearOnsets.energy * farOnsets.energy);
    const bool fits = wanted == heldBack || (lag > heldBack && lag <= heldBack + kMaxLead);
    if (!isEcho || fits) {
        misalignedFor = 0;
    } else if (++misalignedFor == kPatience) {
        heldBack = wanted;
        misalignedFor = 0;
    }
}

}  // namespace dsp
