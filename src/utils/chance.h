#pragma once

#include <vuder/random.h>

#include <cstdint>

/// True once in `n` calls on average. The draw comes from the source that a test can replace.
inline bool oneIn(uint32_t n) {
    return randomDraw() % n == 0;
}
