#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "ffmpeg_native/precisetickedtask.h"

/// The rounds that drive a device's capture. A late task catches up by running them back to back.
class AudioTask final : public PreciseTickedTask, public std::enable_shared_from_this<AudioTask> {
public:
    struct Hooks {
        /// Runs a job later, after all that were posted before. The job sleeps through the delay of its round.
        std::function<void(std::function<void()>)> post;
        /// The work of one round.
        std::function<void(AudioTask*)> body;
        /// Called once, in a round, when the task is hopelessly late.
        std::function<void()> requestRestart;
    };

    /// `name` is a literal.
    AudioTask(int tickMs, const char* name, Hooks hooks);
    ~AudioTask() override;

    /// No round begins after this; one may be in progress. Any thread may call it.
    void cancel() { cancelled_ = true; }

    int64_t handleTimeDiffLargerThenTickDuration(int64_t timeDiff, int64_t lastTimeDiffDelta,
                                                 int64_t lastSleep) override;

private:
    bool shouldStop() override { return cancelled_; }
    void runOnce() override;
    void onStop() override { hooks_ = {}; }
    void onBeforeOneRound(int round, int64_t expectedSleep, int64_t realSleep) override;
    int64_t lateSleepNs(int64_t /*negativeSleep*/, int64_t /*runTime*/) override { return 0; }
    void scheduleTaskInNano(int64_t delay) override;

    int64_t countLongRound(int64_t timeDiff);

    const char* const name_;
    Hooks hooks_;
    std::atomic<bool> cancelled_{false};
    int longRoundCount_ = 0;
    bool restartRequested_ = false;
};
