#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace vuder {

/// The steady clock, with what tests have added to it.
std::chrono::steady_clock::time_point steadyNow();

/// Calls short functions at their time on `steadyNow`, from one thread that exists only while it is needed.
/// Asio's timers cannot be used here: they do not notice a clock that is moved.
class AlarmClock {
public:
    /// The time, and a serial number that keeps alarms of one instant in order.
    using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;

    static AlarmClock& shared();

    Key makeKey(std::chrono::milliseconds delay);
    void set(Key key, std::function<void()> ring);
    /// Does nothing when the alarm has rung.
    void clear(Key key);
    void clockMoved();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::function<void()>> alarms_;
    uint64_t serial_ = 0;
    bool running_ = false;
};

}  // namespace vuder
