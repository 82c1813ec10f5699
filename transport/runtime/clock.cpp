/*
 * Supplies wall, server and steady time in milliseconds, all shifted by one shared offset that
 * `advance` raises. The wall clock can be replaced by a source function, while the steady clock
 * cannot.
 */
#include <vuder/clock.h>

#include "runtime/alarmclock.h"

std::atomic<int64_t> gDeltaOfTimestampWithServer{0};

namespace {

std::atomic<int64_t> advancedMs{0};
std::atomic<QRVClock::Source> wallSource{nullptr};

template <typename TimePoint>
int64_t toMs(TimePoint time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

std::chrono::steady_clock::time_point vuder::steadyNow() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(advancedMs.load());
}

int64_t currentTimeMs() {
    const auto source = wallSource.load();
    return (source ? source() : toMs(std::chrono::system_clock::now())) + advancedMs;
}

int64_t serverTimeMs() {
    // The delta is local minus server time: 10500 here with a delta of 500 is 10000 there.
    return currentTimeMs() - gDeltaOfTimestampWithServer;
}

int64_t steadyTimeMs() {
    return toMs(vuder::steadyNow());
}

void QRVClock::advance(std::chrono::milliseconds step) {
    advancedMs += step.count();
    // Wakes the timer thread, which would otherwise sleep out a wait computed before the step.
    vuder::AlarmClock::shared().clockMoved();
}

void QRVClock::setWallSource(Source source) {
    wallSource = source;
}
