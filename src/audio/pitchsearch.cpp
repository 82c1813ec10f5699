#include "audio/pitchsearch.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace pitch {
namespace {

constexpr int kMaxLevel = 6;
constexpr int kQuietLowTolerance = 3;
constexpr int kQuietRawTolerance = 5;

using Samples = std::span<const int16_t>;

/// One figure for the low-passed audio and one for the audio as it is.
struct Pair {
    int low;
    int raw;
};

/// The shortest period with the smallest acceptable difference.
struct BestPeriod {
    void offer(int candidate, int candidateDifference, int tolerance) {
        if (candidateDifference >= 3 * tolerance / 2 || candidateDifference >= difference) return;
        period = candidate;
        difference = candidateDifference;
    }

    int period = 0;
    int difference = INT_MAX;
};

std::vector<int16_t> lowPass(Samples audio, int smoothing) {
    std::vector<int16_t> low(audio.begin(), audio.end());
    for (size_t i = 1; i < low.size(); ++i)
        low[i] = static_cast<int16_t>((low[i - 1] * smoothing + audio[i]) / (smoothing + 1));
    return low;
}

/// How far two samples may differ and still count as the same: a share of the mean magnitude.
int toleranceOf(Samples audio, int level) {
    int sum = 0;
    for (const int16_t sample : audio.subspan(1)) sum += std::abs(sample);
    const int mean = sum / static_cast<int>(audio.size());
    return 2 * mean / (2 * kMaxLevel - std::clamp(level, 0, kMaxLevel));
}

/// Whether the cut would leave no click: the last period begins and ends like the one before it.
bool endsMatch(Samples audio, int period, int tolerance) {
    const size_t last = audio.size() - period;
    return std::abs(audio[last] - audio[last - period]) <= tolerance &&
           std::abs(audio.back() - audio[last - 1]) <= tolerance;
}

/// The mean difference between the last two periods over every second sample, abandoned once it is hopeless.
Pair meanDifference(Samples low, Samples raw, int period, Pair tolerance) {
    Pair sum{};
    int count = 0;
    for (size_t i = raw.size() - period; i < raw.size(); i += 2) {
        sum.low += std::abs(low[i] - low[i - period]);
        sum.raw += std::abs(raw[i] - raw[i - period]);
        ++count;
        if (sum.low / count > 2 * tolerance.low && sum.raw / count > 2 * tolerance.raw) break;
    }
    return {sum.low / count, sum.raw / count};
}

}  // namespace

int findPeriod(Samples audio, int smoothing, int level) {
    const int size = static_cast<int>(audio.size());
    const int shortest = size / 20;
    if (shortest == 0) return 0;

    const std::vector<int16_t> lowBuf = lowPass(audio, smoothing);
    const Pair tolerance{toleranceOf(lowBuf, level), toleranceOf(audio, level)};
    if (tolerance.low <= kQuietLowTolerance || tolerance.raw <= kQuietRawTolerance) return shortest;

    BestPeriod correctionLow;
    BestPeriod correctionOri;
    for (int period = shortest; 2 * period < size; ++period) {
        if (!endsMatch(audio, period, tolerance.raw)) continue;
        const Pair difference = meanDifference(lowBuf, audio, period, tolerance);
        correctionLow.offer(period, difference.low, tolerance.low);
        correctionOri.offer(period, difference.raw, tolerance.raw);
    }
    return correctionLow.period > 0 ? correctionLow.period : correctionOri.period;
}

}  // namespace pitch
