#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace vuder::media {

using namespace std::chrono_literals;

/// The media path measures the real network, so it keeps real time whatever `QRVClock` says. Its logic is handed the
/// time and touches no socket, which lets tests run it on a simulated network.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

inline double inSeconds(Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

inline int inMs(Duration duration) {
    return static_cast<int>(std::chrono::round<std::chrono::milliseconds>(duration).count());
}

inline double kbpsOf(double bytes, Duration duration) {
    return duration > 0s ? bytes * 8 / 1000 / inSeconds(duration) : 0;
}

inline double bytesAt(double kbps, Duration duration) {
    return kbps * 1000 / 8 * inSeconds(duration);
}

/// The count nearest to `reference` whose low 16 bits are `number`.
inline int64_t unwrap(uint16_t number, int64_t reference) {
    return reference + static_cast<int16_t>(number - static_cast<uint16_t>(reference));
}

}  // namespace vuder::media
