/*
 * Runs a job at a steady average rate by correcting each sleep for accumulated lateness. `start`
 * schedules the first round, and each round measures its delay, works, and schedules the next.
 */
#include "ffmpeg_native/precisetickedtask.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr int64_t kShortestDelayNs = 1000;
constexpr int64_t kBreathingSpaceNs = 2 * kNsPerMs;

}  // namespace

int64_t now_ns() {
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PreciseTickedTask::PreciseTickedTask(int tickMs, Clock clock)
    : tickNs(tickMs * kNsPerMs), tickMs_(tickMs), clock_(clock) {}

void PreciseTickedTask::start(int64_t delayNs) {
    if (!std::exchange(started_, true)) scheduleTaskInNano(delayNs);
}

void PreciseTickedTask::runOneRound() {
    const int64_t begin = clock_();
    if (shouldStop()) return onStop();

    const int64_t lastSleep = round_ == 0 ? tickNs : begin - lastRoundEnd_;
    // With a 10 ms tick, a run of 4 ms and a sleep of 7 ms lose 1 ms. After another 4 ms run the
    // next sleep is 10 - (1 + 4) = 5 ms.
    const int64_t lost = lastSleep + lastRunTime_ - tickNs;
    timeDiff_ += lost;
    if (timeDiff_ >= 2 * tickNs || lost >= tickNs)
        timeDiff_ = handleTimeDiffLargerThenTickDuration(timeDiff_, lost, lastSleep);

    onBeforeOneRound(++round_, lastSchedule_, lastSleep);
    try {
        runOnce();
    } catch (const std::exception& error) {
        if (!handleException(error)) throw;
    }

    lastRoundEnd_ = clock_();
    const int64_t runTime = lastRoundEnd_ - begin;
    const int64_t sleep = nextSleepNs(runTime);
    const int64_t schedule = sleep < 1 ? kShortestDelayNs : sleep;
    // This must only arrange the next round, not run it inside the call, since `lastRunTime_` and
    // `lastSchedule_` are updated afterwards.
    scheduleTaskInNano(schedule);
    onOneRoundFinish(round_, timeDiff_, lastRunTime_, lastSleep, lost, runTime, schedule);
    lastRunTime_ = runTime;
    lastSchedule_ = schedule;
}

int64_t PreciseTickedTask::nextSleepNs(int64_t runTime) {
    const int64_t sleep = tickNs - (timeDiff_ + runTime);
    if (sleep >= 0) return sleep;
    const int64_t lateSleep = lateSleepNs(sleep, runTime);
    // A negative answer from an override means a whole tick, which is also the upper limit.
    return lateSleep < 0 ? tickNs : std::min(lateSleep, tickNs);
}

int64_t PreciseTickedTask::lateSleepNs(int64_t /*negativeSleep*/, int64_t runTime) {
    return runTime < tickNs / 2 ? kBreathingSpaceNs : 0;
}
