#pragma once

#include <vuder/export.h>

#include <atomic>
#include <chrono>
#include <cstdint>

/// Local minus server time in milliseconds, measured at login.
extern VUDER_API std::atomic<int64_t> gDeltaOfTimestampWithServer;

/// The wall clock, in milliseconds since 1970.
VUDER_API int64_t currentTimeMs();

/// The server's wall clock, in milliseconds since 1970.
VUDER_API int64_t serverTimeMs();

/// Milliseconds on a clock that never goes back, for deadlines and durations.
VUDER_API int64_t steadyTimeMs();

// The other names under which the SDK's units read the same two wall clocks. There is one clock of each kind, so
// that a test that moves it moves it for every reader.
inline int64_t currentTimeMillis() {
    return currentTimeMs();
}
inline int64_t current_time_ms() {
    return currentTimeMs();
}
inline int64_t serverTimeMillis() {
    return serverTimeMs();
}

/// Lets a test control the three clocks above.
class VUDER_API QRVClock {
public:
    using Source = int64_t (*)();

    /// Moves all of them forward, and with them the timers of `QRVDispatch`: those that become due fire at once.
    static void advance(std::chrono::milliseconds step);

    /// Replaces the wall clock's reading; null restores the system's. Timers are not affected.
    static void setWallSource(Source source);
};
