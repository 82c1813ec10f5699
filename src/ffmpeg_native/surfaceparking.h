#pragma once

// How long a closed hardware decoder is kept before it is destroyed.

#include <algorithm>
#include <cstdint>

namespace surface_parking {

/// A closed decoder is kept this long for the host's rendering thread, which may be in the middle of a picture.
inline constexpr int64_t kParkMs = 10;
/// After this long it is not waited for.
inline constexpr int64_t kParkedEnoughMs = 5;

/// From when a decoder closed at `nowMs` counts as parked: no later than the host's last picture gave it its time.
constexpr int64_t parkedFrom(int64_t nowMs, int64_t lastOutputMs) {
    return std::min(nowMs, lastOutputMs + kParkMs);
}

/// How long to wait before the decoder parked at `parkedMs` is destroyed at `nowMs`: a decoder parked only just now
/// gets its full time, one that has had most of it gets none.
constexpr int64_t waitBeforeDestroyingMs(int64_t parkedMs, int64_t nowMs) {
    const int64_t parked = nowMs - parkedMs;
    return parked < kParkedEnoughMs ? std::min(kParkMs - parked, kParkMs) : 0;
}

}  // namespace surface_parking
