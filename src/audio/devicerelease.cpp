/*
 * Destroys an audio device on a detached thread and counts such releases, so that a handler run at
 * exit can wait for the count to reach zero, up to a limit.
 */
#include "audio/devicerelease.h"

#include <vuder/log.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr std::chrono::seconds kExitPatience{3};

/// Counts the releases under way, which would otherwise run into the audio libraries' own teardown at exit.
class Releases {
public:
    static Releases& instance() {
        // Never deleted, because a detached thread may still need the mutex while static objects
        // are being destroyed.
        static auto* releases = new Releases;
        return *releases;
    }

    void begin() {
        std::lock_guard lock(mutex);
        ++count;
    }

    void end() {
        std::lock_guard lock(mutex);
        --count;
        changed.notify_all();
    }

private:
    Releases() {
        std::atexit([] { instance().await(); });
    }

    void await() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kExitPatience, [this] { return count == 0; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

}  // namespace

void releaseDeviceInBackground(std::shared_ptr<LMAudioDevice> device) {
    // Counted before the thread exists; an exit in between would otherwise see zero and not wait.
    Releases::instance().begin();
    std::thread([device = std::move(device)]() mutable {
        QRV_TRACE("audio device dector starting in thread %d\n", static_cast<int>(GetCurrentThreadId()));
        // The reference must go before the count drops, since the wait is for the destructor.
        device.reset();
        Releases::instance().end();
    }).detach();
}
