/*
 * Runs callbacks from one detached thread that sleeps until the earliest entry of an ordered map
 * is due. A caller makes a key, sets an alarm under it and may clear it by that key. The thread
 * starts when an alarm needs it and ends after five seconds without one.
 */
#include "runtime/alarmclock.h"

#include <vuder/utils.h>

#include <algorithm>
#include <thread>

namespace vuder {

using namespace std::chrono_literals;

AlarmClock& AlarmClock::shared() {
    static auto* clock = new AlarmClock;
    return *clock;
}

AlarmClock::Key AlarmClock::makeKey(std::chrono::milliseconds delay) {
    constexpr std::chrono::milliseconds kLongest = 24h * 365;
    std::lock_guard lock(mutex_);
    return {steadyNow() + std::clamp(delay, 0ms, kLongest), ++serial_};
}

void AlarmClock::set(Key key, std::function<void()> ring) {
    std::lock_guard lock(mutex_);
    const auto entry = alarms_.emplace(key, std::move(ring)).first;
    if (!std::exchange(running_, true)) std::thread(&AlarmClock::run, this).detach();
    if (entry == alarms_.begin()) changed_.notify_one();
}

void AlarmClock::clear(Key key) {
    std::unique_lock lock(mutex_);
    // An alarm that `run` has already taken out is not found here, and its callback may still be
    // running.
    const auto released = alarms_.extract(key);
    lock.unlock();
}

void AlarmClock::clockMoved() {
    std::lock_guard lock(mutex_);
    changed_.notify_one();
}

void AlarmClock::run() {
    constexpr auto kIdleLife = 5s;
    QRVUtils::set_thread_name("vuder-timer");
    std::unique_lock lock(mutex_);
    while (changed_.wait_for(lock, kIdleLife, [this] { return !alarms_.empty(); })) {
        if (const auto left = alarms_.begin()->first.first - steadyNow(); left > 0ns) {
            changed_.wait_for(lock, left);
            continue;
        }
        auto due = alarms_.extract(alarms_.begin());
        lock.unlock();
        due.mapped()();
        // Destroys the callback while unlocked, since what it captured may call into this clock as
        // it goes.
        due = {};
        lock.lock();
    }
    running_ = false;
}

}  // namespace vuder
