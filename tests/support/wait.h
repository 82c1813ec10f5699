#pragma once

#include <chrono>
#include <functional>

namespace support {

/// Generous, since tests share the machine and run under sanitizers. Only a failing test waits this long.
constexpr std::chrono::seconds kDeadline{30};

/// True as soon as `condition` holds, false at the deadline.
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDeadline);

/// The same, serving the main queue on the calling thread meanwhile.
[[nodiscard]] bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDeadline);

/// Serves the main queue for a while, to show that something does not happen.
void pumpFor(std::chrono::milliseconds duration);

}  // namespace support
