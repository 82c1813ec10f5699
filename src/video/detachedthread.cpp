/*
 * Counts the threads it starts, and an exit handler registered at first use waits until the count
 * is zero or three seconds have passed.
 */
#include "video/detachedthread.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace video {
namespace {

constexpr std::chrono::seconds kExitGrace{3};

class RunningThreads {
public:
    static RunningThreads& instance() {
        static auto* const threads = [] {
            std::atexit([] { instance().waitForAll(); });
            // Never deleted, so a thread that outlasts the wait can still lock the mutex and
            // report its end.
            return new RunningThreads;
        }();
        return *threads;
    }

    void change(int by) {
        std::lock_guard lock(mutex_);
        count_ += by;
        changed_.notify_all();
    }

private:
    void waitForAll() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kExitGrace, [this] { return count_ == 0; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

}  // namespace

void runDetached(std::function<void()> task) {
    // Counted before the thread starts, so an exit in between still waits for it.
    RunningThreads::instance().change(+1);
    std::thread([task = std::move(task)]() mutable {
        task();
        task = nullptr;  // Releasing what it holds is part of the work.
        RunningThreads::instance().change(-1);
    }).detach();
}

}  // namespace video
