#include "utils/detachedthreads.h"

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

/// An exit handler takes no argument. Handlers run newest first, so each one finds its own object on top of this.
struct ExitStack {
    std::mutex mutex;
    std::vector<DetachedThreads*> entries;
};

ExitStack& exitStack() {
    static auto* const stack = new ExitStack;
    return *stack;
}

}  // namespace

DetachedThreads::DetachedThreads(Patience atExit) : atExit_(atExit) {
    std::lock_guard lock(exitStack().mutex);
    exitStack().entries.push_back(this);
    std::atexit(waitForNewestAtExit);
}

void DetachedThreads::waitForNewestAtExit() {
    std::unique_lock lock(exitStack().mutex);
    DetachedThreads* const threads = exitStack().entries.back();
    exitStack().entries.pop_back();
    lock.unlock();
    threads->wait(threads->atExit_);
}

std::future<void> DetachedThreads::run(std::function<void()> task) {
    std::promise<void> done;
    std::future<void> result = done.get_future();

    // Under the lock, so that the thread is counted before it can end, and not at all if it cannot be started.
    std::lock_guard lock(mutex_);
    std::thread([this, task = std::move(task), done = std::move(done)]() mutable {
        task();
        task = nullptr;  // Releasing what it holds is part of the work.
        done.set_value();
        std::lock_guard endLock(mutex_);
        if (--running_ == 0) idle_.notify_all();
    }).detach();
    ++running_;
    return result;
}

void DetachedThreads::wait(Patience patience) {
    std::unique_lock lock(mutex_);
    const auto isIdle = [this] { return running_ == 0; };
    if (patience)
        idle_.wait_for(lock, *patience, isIdle);
    else
        idle_.wait(lock, isIdle);
}
