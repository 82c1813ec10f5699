#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace support {

/// The number of a generated camera picture, also after it has been scaled and coded; nothing when the picture has
/// none or is too damaged. `stride` is the distance between rows in bytes; 0 means `width`.
std::optional<uint32_t> readFrameNumber(const uint8_t* luma, int width, int height, int stride = 0);

/// How many frames `later` was taken after `earlier`, across the numbers' wrap; negative when it was taken before.
int framesBetween(uint32_t earlier, uint32_t later);

/// When the picture was taken, by a camera in any process of this machine.
std::chrono::steady_clock::time_point captureTimeOf(uint32_t frameNumber);

}  // namespace support
