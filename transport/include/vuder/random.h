#pragma once

#include <vuder/export.h>

#include <cstdint>
#include <string>

/// A uniform 32-bit number: `arc4random`, unless a test has replaced the source. Not for keys.
VUDER_API uint32_t randomDraw();

/// Replaces the source of `randomDraw`; null restores `arc4random`.
VUDER_API void setRandomSource(uint32_t (*source)());

/// A version-4 UUID from the system's cryptographic source, as 36 lowercase characters.
VUDER_API std::string makeUuid();
