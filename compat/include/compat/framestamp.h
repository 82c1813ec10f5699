#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

/// How a generated camera picture carries its number: as two rows of light and dark cells along its bottom edge.
/// The cells are large and placed in proportion to the picture, so they outlast scaling and lossy coding, and a
/// checksum tells when they have not.
///
/// Pictures are numbered by the machine's monotonic clock. Any process can therefore tell when one was taken.
namespace compat::framestamp {

constexpr int kFramesPerSecond = 30;
/// Numbers start again from 0 here, about every four days.
constexpr uint32_t kPeriod = 10'000'000;

constexpr int kColumns = 16;
constexpr int kCells = 2 * kColumns;

constexpr uint8_t kDarkLuma = 40;
constexpr uint8_t kLightLuma = 200;

/// In fractions of the picture's width and height.
struct Area {
    double left;
    double top;
    double width;
    double height;
};

/// Cell 0, at the top left, shows the highest bit.
constexpr Area cellArea(int cell) {
    constexpr double kWidth = 0.06;
    constexpr double kHeight = 0.05;
    const int row = cell / kColumns;
    return {0.02 + (cell % kColumns) * kWidth, 0.885 + row * kHeight, kWidth, kHeight};
}

/// The number's 24 bits, then their CRC-8. Its start value keeps a blank picture from passing for a numbered one.
constexpr uint32_t encode(uint32_t number) {
    uint8_t crc = 0xA5;
    for (int bit = 23; bit >= 0; --bit) {
        const bool carry = (((crc >> 7) ^ (number >> bit)) & 1) != 0;
        crc = static_cast<uint8_t>((crc << 1) ^ (carry ? 0x07 : 0));
    }
    return number << 8 | crc;
}

constexpr std::optional<uint32_t> decode(uint32_t cells) {
    const uint32_t number = cells >> 8;
    return number < kPeriod && encode(number) == cells ? std::optional(number) : std::nullopt;
}

static_assert(!decode(0) && !decode(~0U));

/// When the latest picture with that number was taken.
inline std::chrono::steady_clock::time_point captureTime(uint32_t number) {
    using namespace std::chrono;
    using Frames = duration<int64_t, std::ratio<1, kFramesPerSecond>>;
    const int64_t current = floor<Frames>(steady_clock::now().time_since_epoch()).count();
    const int64_t age = (current + kPeriod - number) % kPeriod;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(Frames(current - age)));
}

}  // namespace compat::framestamp
