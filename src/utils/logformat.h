#pragma once

#include <vuder/log.h>

#include <cstdint>

/// A 64-bit id or time as the argument of "%lld", which `int64_t` does not fit on every system.
constexpr long long lld(int64_t value) {
    return value;
}

/// The same for "%llu".
constexpr unsigned long long llu(uint64_t value) {
    return value;
}

constexpr const char* trueOrFalse(bool value) {
    return value ? "true" : "false";
}
