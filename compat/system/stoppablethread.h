#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace compat {

/// A descriptor that becomes readable, and stays so, when a thread that waits in `poll` is to end.
class StopSignal {
public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    ~StopSignal() { close(descriptor_); }

    int descriptor() const { return descriptor_; }
    void raise() const { eventfd_write(descriptor_, 1); }

    bool raised(std::chrono::milliseconds within = {}) const {
        pollfd entry{descriptor_, POLLIN, 0};
        return poll(&entry, 1, static_cast<int>(within.count())) > 0;
    }

private:
    const int descriptor_ = eventfd(0, EFD_CLOEXEC);
};

/// A thread that is told to stop, and joined, when this is destroyed.
class StoppableThread {
public:
    explicit StoppableThread(std::function<void(const StopSignal&)> body)
        : thread_(std::move(body), std::cref(stop_)) {}
    ~StoppableThread() {
        stop_.raise();
        thread_.join();
    }

private:
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace compat
