#pragma once

#include <cstdint>
#include <exception>

constexpr int64_t kNsPerMs = 1'000'000;

/// The steady clock. It keeps pace with the sound card, so a test cannot move it.
int64_t now_ns();

/// A job that runs once a tick on average: it adds up how late its rounds begin and wins that back by sleeping less.
/// Rounds never overlap, and only the one in progress touches this object. All times are nanoseconds.
class PreciseTickedTask {
public:
    using Clock = int64_t (*)();

    explicit PreciseTickedTask(int tickMs, Clock clock = now_ns);
    virtual ~PreciseTickedTask() = default;

    /// Only the first call counts.
    void start(int64_t delayNs = 0);
    /// Called by whatever `scheduleTaskInNano` has arranged. An exception that escapes it ends the task.
    void runOneRound();
    int64_t nextSleepNs(int64_t runTime);

    int getTickMs() const { return tickMs_; }

protected:
    virtual bool shouldStop() = 0;
    virtual void runOnce() = 0;
    /// Called in place of the round that finds `shouldStop`.
    virtual void onStop() {}
    virtual void onBeforeOneRound(int /*round*/, int64_t /*expectedSleep*/, int64_t /*realSleep*/) {}
    virtual void onOneRoundFinish(int /*round*/, int64_t /*timeDiff*/, int64_t /*lastRunTime*/, int64_t /*lastSleep*/,
                                  int64_t /*lastTimeDiffDelta*/, int64_t /*runTime*/, int64_t /*schedule*/) {}
    /// The sleep to use when the next round is already due.
    virtual int64_t lateSleepNs(int64_t negativeSleep, int64_t runTime);
    /// True to go on after `runOnce` has thrown.
    virtual bool handleException(const std::exception& /*error*/) { return false; }
    virtual void scheduleTaskInNano(int64_t delay) = 0;
    /// Called when the task is two ticks late or has just lost one. Returns the lateness to go on with.
    virtual int64_t handleTimeDiffLargerThenTickDuration(int64_t timeDiff, int64_t /*lastTimeDiffDelta*/,
                                                         int64_t /*lastSleep*/) {
        return timeDiff;
    }

    const int64_t tickNs;

private:
    const int tickMs_;
    const Clock clock_;
    bool started_ = false;
    int round_ = 0;
    int64_t timeDiff_ = 0;  ///< How far behind its schedule the task is.
    int64_t lastRunTime_ = 0;
    int64_t lastRoundEnd_ = 0;
    int64_t lastSchedule_ = 0;
};
