/*
 * Drives groups of metrics tick by tick and compares their results with figures worked out by
 * hand. `RateGroup` keeps scheduled ticks in `pending` until `tickAfter` moves the clock and runs
 * them, whereas the codec group gets real timers on an `io_context`, where `run_one` waits for the
 * tick. The tests share the clock value `now`, which is not reset between them, so they depend on
 * differences alone.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <latch>
#include <mutex>
#include <thread>

#include "support/logcapture.h"
#include "utils/lmcodeccosttimemetrix.h"

namespace {

int64_t now = 1'000'000;

/// A group whose ticks the test runs by hand.
struct RateGroup : MetrixSameTickBase {
    RateGroup() : MetrixSameTickBase(1000) {}

    void reset() override { bits.reset(); }
    void measure(int64_t time) override {
        bits.measure(time);
        frames.measure(time);
    }
    void schedule(int64_t, Task task) override {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(task));
    }

    void tickAfter(int64_t ms) {
        now += ms;
        std::unique_lock lock(mutex);
        // The due ticks are taken out and the lock is dropped before they run, because a tick that
        // calls `schedule` again locks the same mutex.
        const auto due = std::exchange(pending, {});
        lock.unlock();
        for (const auto& task : due) task();
    }

    BitRateMetrix bits{this};
    FrameRateMetrix frames{this};
    std::mutex mutex;
    std::vector<Task> pending;
};

class MetrixTest : public testing::Test {
protected:
    MetrixTest() {
        QRVClock::setWallSource([] { return now; });
    }

    std::shared_ptr<RateGroup> group = std::make_shared<RateGroup>();
};

TEST_F(MetrixTest, RatesAreMeasuredFromTheFirstValueAlsoAfterARestart) {
    group->bits.addValue(1000);
    group->bits.addValue(500);
    group->tickAfter(1500);
    // 1500 bytes are 12,000 bits, and over 1500 ms that makes 8000 bits per second.
    EXPECT_EQ(group->bits.lastValue, 8000);
    EXPECT_EQ(group->frames.historyCount(), 0);

    group->stop();
    // A value added while the group is stopped is kept: 10 + 20 over the 1000 ms since the restart
    // gives 30. Were the pause counted too, 30 frames in 61 s would round down to 0.
    group->frames.addValue(10);
    now += 60'000;
    group->start();
    group->frames.addValue(20);
    group->tickAfter(1000);
    EXPECT_EQ(group->frames.historyMin(), 30);
    EXPECT_EQ(group->bits.historyMin(), 0);
    EXPECT_EQ(group->pending.size(), 1U) << "the tick from before the stop must not go on";
}

TEST_F(MetrixTest, TickWithoutElapsedTimeOrWithAThrowingCallbackGoesOn) {
    support::LogCapture log;
    group->measureCallback = [](MetrixSameTickBase*) { throw std::runtime_error("oops"); };
    group->frames.addValue(25);
    // No time has passed, so there is no rate to work out. The 25 frames stay and are measured by
    // the next tick.
    group->tickAfter(0);
    EXPECT_EQ(group->frames.historyCount(), 0);
    group->tickAfter(1000);
    EXPECT_EQ(group->frames.lastValue, 25);
    EXPECT_EQ(log.count("should not throw exception in measure. oops"), 2U);
}

TEST_F(MetrixTest, FirstValuesFromManyThreadsStartOneTickSequence) {
    constexpr int kThreads = 8;
    std::latch ready(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // Lets all threads go at once, so that they compete to add the first value and start
            // the ticks.
            ready.arrive_and_wait();
            group->frames.addValue(1);
        });
    }
    threads.clear();
    EXPECT_EQ(group->pending.size(), 1U);
    group->tickAfter(1000);
    EXPECT_EQ(group->frames.lastValue, kThreads);
}

TEST_F(MetrixTest, CodecStagesCountOnlyInIntervalsWithATotal) {
    boost::asio::io_context context;
    const auto costs = std::make_shared<LMCodecCostTimeMetrix>(
        [&] { return std::make_shared<boost::asio::steady_timer>(context); }, nullptr);
    const auto tick = [&] {
        // Moves only the measured time. The timer runs on the steady clock, so `run_one` really
        // waits for it.
        now += 1000;
        context.run_one();
    };

    costs->send.addCostTime(5);
    costs->create.addCostTime(40);
    tick();
    EXPECT_EQ(costs->send.lastValue, 0) << "no frame was finished in that interval";
    EXPECT_EQ(costs->create.lastValue, 40);

    costs->send.addCostTime(6);
    costs->total.addCostTime(9);
    tick();
    // The 5 ms from the interval without a total were carried over: 5 + 6 = 11.
    EXPECT_EQ(costs->send.lastValue, 11) << "a frame's stages count in the interval in which it is finished";
    EXPECT_EQ(costs->total.lastValue, 9);
    EXPECT_EQ(costs->send.history.count(), 2);
    EXPECT_EQ(costs->create.lastValue, 40);
}

TEST_F(MetrixTest, CodecCostsAreKeptForTheIntervalAndForLife) {
    boost::asio::io_context context;
    const auto costs = std::make_shared<LMCodecCostTimeMetrix>(
        [&] { return std::make_shared<boost::asio::steady_timer>(context); }, nullptr);
    int recentMax = 0;
    // The recent history is read in the callback because it is empty again once the tick is over.
    costs->measureCallback = [&](MetrixSameTickBase*) { recentMax = costs->total.recentHistory.max(); };
    for (const int ms : {4, 9, 100}) {
        auto guard = makeCostTimeGuard([&](int64_t cost) { costs->total.addCostTime(static_cast<int>(cost)); });
        now += ms;
        // The cancelled guard reports nothing, which leaves 4 + 9 = 13 and two entries.
        if (ms == 100) guard.cancel();
    }

    context.run_one();
    EXPECT_EQ(recentMax, 9);
    EXPECT_EQ(costs->total.lastValue, 13);
    EXPECT_EQ(costs->total.historyCount(), 2);
    EXPECT_EQ(costs->total.recentHistory.count(), 0);

    const auto timerless = std::make_shared<LMCodecCostTimeMetrix>([] { return nullptr; }, nullptr);
    timerless->create.addCostTime(1);
    EXPECT_TRUE(timerless->isStopped());
}

}  // namespace
