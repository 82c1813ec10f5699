/*
 * Drives capture by posting each round as a job to the hooks' executor and by judging how late the
 * rounds run. A posted job sleeps through its delay, then runs the base class's round, in which
 * the work goes to the body hook. Lateness is measured in ticks: long lateness is counted, part of
 * it may be written off, and hopeless lateness asks for one restart. Once the task is cancelled,
 * scheduling clears the hooks instead of posting.
 */
#include "ffmpeg_native/audiotask.h"

#include <chrono>
#include <thread>
#include <utility>

#include "utils/logformat.h"

namespace {

// Lateness, in ticks.
constexpr int kNoticeableTicks = 10;
constexpr int kLongTicks = 20;
constexpr int kHopelessTicks = 100;

/// Lateness that has stood for this count of long rounds, and stays below the limit, will never be won back.
struct WriteOff {
    int count;
    int belowTicks;
};
// The count grows by 2 per long round, so without a reset the first entry applies from the 1001st
// such round and the second from the 2501st.
constexpr WriteOff kWriteOffs[] = {{2000, 50}, {5000, 80}};
constexpr int kCountPerLongRound = 2;

constexpr int64_t kSlowPostMs = 4;
constexpr double kOversleepFactor = 1.3;

}  // namespace

AudioTask::AudioTask(int tickMs, const char* name, Hooks hooks)
    : PreciseTickedTask(tickMs), name_(name), hooks_(std::move(hooks)) {}

AudioTask::~AudioTask() {
    QRV_TRACE("AudioTask %s destroy\n", name_);
}

void AudioTask::runOnce() {
    if (hooks_.body) hooks_.body(this);
}

void AudioTask::onBeforeOneRound(int round, int64_t expectedSleep, int64_t realSleep) {
    if (round < 2 || realSleep < tickNs || double(realSleep) < kOversleepFactor * double(expectedSleep)) return;
    QRV_WARN("audio task %p %s round %d sleep time too long. expected:%lld. real:%lld.", static_cast<void*>(this),
             name_, round, lld(expectedSleep), lld(realSleep));
}

void AudioTask::scheduleTaskInNano(int64_t delay) {
    // Stopping releases whatever the hooks have captured, and no further job is posted.
    if (shouldStop()) return onStop();
    // A copy, since the round may run, and drop the hooks, before the call has returned.
    const auto post = hooks_.post;
    // The job owns a reference, so the task outlives its last job; the task must therefore itself
    // be held by a shared_ptr.
    post([self = shared_from_this(), postedAt = now_ns(), delay] {
        if (const int64_t waitedMs = (now_ns() - postedAt) / kNsPerMs; waitedMs >= kSlowPostMs)
            QRV_WARN("post time larger than 1ms: %lld", lld(waitedMs));
        if (delay > kNsPerMs) std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
        self->runOneRound();
    });
}

int64_t AudioTask::handleTimeDiffLargerThenTickDuration(int64_t timeDiff, int64_t /*lastTimeDiffDelta*/,
                                                        int64_t /*lastSleep*/) {
    if (timeDiff > kLongTicks * tickNs) {
        timeDiff = countLongRound(timeDiff);
    } else {
        // One round at or below 20 ticks starts the count of long rounds again.
        longRoundCount_ = 0;
        if (timeDiff > kNoticeableTicks * tickNs)
            QRV_LOG_ONE_IN(400, QRVLog::Warning, "(1/400) Long audio %s task timediff:%lld. ", name_, lld(timeDiff));
    }

    // Write-offs end below 80 ticks, so lateness beyond 100 arrives here unreduced. The flag is
    // set only then, and it is never cleared.
    if (timeDiff > kHopelessTicks * tickNs && !std::exchange(restartRequested_, true)) {
        QRV_ERROR("Too long audio %s task timediff:%lld. Restart audio task.", name_, lld(timeDiff));
        hooks_.requestRestart();
    }
    return timeDiff;
}

int64_t AudioTask::countLongRound(int64_t timeDiff) {
    if (longRoundCount_ % 20 == 0)
        QRV_ERROR("(1/20) Too long audio %s task timediff:%lld. May need restart audio task later.", name_,
                  lld(timeDiff));
    longRoundCount_ += kCountPerLongRound;

    // At 45 ticks late with a count of 2002, the first entry matches and 25 ticks remain. At 70
    // ticks the first is passed over until the second matches, leaving 50.
    for (const auto& [count, belowTicks] : kWriteOffs) {
        if (longRoundCount_ <= count || timeDiff >= belowTicks * tickNs) continue;
        longRoundCount_ = 0;
        return timeDiff - kLongTicks * tickNs;
    }
    return timeDiff;
}
