/*
 * Checks that detached work counts as done only after its captures are destroyed, and that exiting
 * the process gives running work a limited time to finish before the rest is torn down.
 */
#include "utils/detachedthreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(DetachedThreadsTest, ATaskIsDoneOnlyWhenWhatItHeldIsReleased) {
    static auto* const threads = new DetachedThreads;
    static std::atomic<int> released{0};
    const auto holdingSlowDevice = [] {
        // A `shared_ptr` made from `nullptr` and a deleter still calls that deleter, so this runs
        // when the last copy of the task goes.
        const auto close = [](void*) {
            std::this_thread::sleep_for(50ms);
            ++released;
        };
        return [device = std::shared_ptr<void>(nullptr, close)] {};
    };

    threads->run(holdingSlowDevice()).wait();
    EXPECT_EQ(released, 1);
    threads->run(holdingSlowDevice());
    threads->wait(DetachedThreads::kUntilDone);
    EXPECT_EQ(released, 2);
}

void exitWithWorkUnderWay() {
    // The end of the process itself is left out, where a sanitizer would wait for the thread that hangs.
    std::atexit([] { std::_Exit(0); });
    (new DetachedThreads(0s))->run([] { std::this_thread::sleep_for(1h); });

    std::atexit([] { std::fputs("library torn down", stderr); });
    (new DetachedThreads(DetachedThreads::kUntilDone))->run([] {
        std::this_thread::sleep_for(100ms);
        std::fputs("work done, ", stderr);
    });
    // Exit handlers run in reverse order of registration, so the `_Exit(0)` handler above comes
    // last and replaces the status 1.
    std::exit(1);
}

TEST(DetachedThreadsTest, ExitWaitsBeforeItTearsDownButNotForEver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithWorkUnderWay(), testing::ExitedWithCode(0), "work done, library torn down");
}

}  // namespace
