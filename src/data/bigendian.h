/*
 * Splits 16-bit values into bytes and joins them, high byte first: 0x1234 is 0x12, then 0x34.
 */
#pragma once

#include <cstdint>

namespace bigendian {

constexpr uint8_t highByte(uint16_t value) {
    return static_cast<uint8_t>(value >> 8);
}

constexpr uint8_t lowByte(uint16_t value) {
    return static_cast<uint8_t>(value);
}

constexpr uint16_t read16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace bigendian
