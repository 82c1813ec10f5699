#pragma once

#include <mutex>

/// A scoped lock on a recursive mutex that can be released early.
class NLock {
public:
    explicit NLock(std::recursive_mutex& mutex) : lock_(mutex) {}

    /// True until `setUnlock`.
    explicit operator bool() const { return lock_.owns_lock(); }

    void setUnlock() {
        if (lock_) lock_.unlock();
    }

private:
    std::unique_lock<std::recursive_mutex> lock_;
};
