#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

/// The threads of one kind of work that its caller must not wait for, such as closing a device. Nobody joins them,
/// but a process that exits waits for them before it tears down the libraries they work in. Thread-safe.
///
/// It lives as long as the process. Make it where it is first needed (`static auto* const x = new DetachedThreads`):
/// exit undoes things in reverse, so the wait then comes before the end of all that was set up until then.
class DetachedThreads {
public:
    /// How long to wait at most; nothing stands for as long as it takes.
    using Patience = std::optional<std::chrono::seconds>;
    /// A device that hangs must not keep the process alive.
    static constexpr Patience kBriefly{3};
    static constexpr Patience kUntilDone{};

    explicit DetachedThreads(Patience atExit = kBriefly);
    ~DetachedThreads() = delete;

    /// Runs `task` on a new thread. The result is ready once the task has ended and released what it held; it may be
    /// dropped.
    std::future<void> run(std::function<void()> task);
    /// Returns when no task is left, or the patience is spent.
    void wait(Patience patience);

private:
    static void waitForNewestAtExit();

    const Patience atExit_;
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};
