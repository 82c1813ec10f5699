#pragma once

#include <cstdint>
#include <utility>

/// How the last opening of both directions went. Some drivers open one direction only, or quickly only, when the
/// other is not open yet, so the order adapts.
struct AudioOpenHistory {
    struct Attempt {
        int64_t durationMs = 0;
        bool failed = false;
    };

    Attempt input;
    Attempt output;
    bool outputOpenedFirst = true;
};

/// A direction that failed goes first. One that was slow goes second; if it was second already, it gets to go first
/// for one `draw` in three.
constexpr bool opensOutputFirst(const AudioOpenHistory& last, uint32_t draw) {
    constexpr int64_t kSlowMs = 3000;
    if (last.output.failed) return true;
    if (last.input.failed) return false;

    const auto [inputMs, outputMs] = std::pair(last.input.durationMs, last.output.durationMs);
    const bool tryTheOtherWay = draw % 3 == 0;
    if (outputMs > kSlowMs && outputMs > inputMs) return !last.outputOpenedFirst && tryTheOtherWay;
    if (inputMs > kSlowMs && inputMs > outputMs) return !(last.outputOpenedFirst && tryTheOtherWay);
    return true;
}
