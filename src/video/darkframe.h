#pragma once

#include <cstdint>

/// True when the bytes average 32 or less, which in a luma plane is nearly black. False for no bytes.
bool isDarkFrame(const uint8_t* bytes, int size);

bool cpuHasSse2();
uint64_t sumBytes(const uint8_t* bytes, int size);
/// The same sum, 16 bytes a step. Only where `cpuHasSse2`.
uint64_t sumBytesSse2(const uint8_t* bytes, int size);
