#pragma once

#include <cstdint>
#include <span>

namespace pitch {

/// How many samples can be cut off the end of `audio` because they repeat the samples before them; 0 for none.
/// Periods from a twentieth to half of `audio` are tried; of quiet audio the shortest is cut whatever it holds.
/// `smoothing` is the weight of the past in the low-pass filter that brings out the fundamental, and a higher
/// `level`, 0 to 6, accepts a looser match.
int findPeriod(std::span<const int16_t> audio, int smoothing, int level);

}  // namespace pitch
