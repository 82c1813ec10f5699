#pragma once

#include <mutex>
#include <utility>

/// A value that one thread may replace while others read it, such as a delegate or a session pointer.
/// Readers get a copy, so they call through it without holding any lock.
template <typename T>
class QRVGuarded {
public:
    QRVGuarded() = default;
    explicit QRVGuarded(T value) : value_(std::move(value)) {}

    T load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    T exchange(T value) {
        std::lock_guard lock(mutex_);
        std::swap(value_, value);
        return value;
    }

    /// The old value is destroyed outside the lock.
    QRVGuarded& operator=(T value) {
        exchange(std::move(value));
        return *this;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};
