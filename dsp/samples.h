/*
 * Rounds a float sample to 16 bits, clamping first: 40000 becomes 32767.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dsp {

inline int16_t saturate(float sample) {
    return static_cast<int16_t>(std::lrint(std::clamp<float>(sample, INT16_MIN, INT16_MAX)));
}

}  // namespace dsp
