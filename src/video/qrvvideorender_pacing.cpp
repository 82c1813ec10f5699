// The render's pacing step: which frame is released next, and when.

#include <ravor/audio/qrvaudioengine.h>
#include <vuder/clock.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "callquality/qrvcallquality.h"
#include "utils/chance.h"
#include "utils/logformat.h"
#include "video/qrvvideorender.h"

namespace {

// How soon to look again when there is nothing to release.
constexpr int kIdlePollMs = 10;
constexpr int kBackgroundPollMs = 20;
constexpr int kBusyDecoderPollMs = 3;

/// A frame is released this many audio frames before its sound, since it has yet to be decoded and shown.
constexpr int kLeadInAudioFrames = 3;
/// With more frames than this waiting, the video does not wait for the sound any longer.
constexpr int kMostFramesHeldBack = 5;

constexpr int16_t kLongestSpacingMs = 200;
constexpr int kSuspiciousGapMs = 400;
constexpr int kLongestWaitMs = 1000;
constexpr int kFallbackWaitMs = 33;
constexpr int kStutterMs = 150;

constexpr int kHighestFastplay = 9;
constexpr int kLoggedFastplay = 8;

}  // namespace

/// The front frame while it is being paced.
struct QRVVideoRender::Turn : video::FrameTiming {
    Frame frame;
    int16_t audioSeq = 0;  ///< The sound that was recorded with the picture.
    int16_t playing = 0;   ///< The sound that is heard now.
    // 0 for the first frame or after a pause, when no stutter can be told.
    int16_t previousTimestamp = 0;
    int16_t rawInterval = 0;
    video::FramePace pace;

    std::string describe(int64_t user) const {
        char text[200];
        std::snprintf(text, sizeof text,
                      "delta:%d,frameTimestampInterval:%d, delay:%d,duration:%d. nextDelayMs:%d, bufFrameNum:%d, "
                      "frameIntervalDurationDiffTime:%d, user:%lld.",
                      delta, frameTimestampInterval, pace.delay, duration, pace.nextDelayMs, bufFrameNum, pace.lag,
                      lld(user));
        return text;
    }
};

// Plans exactly one further step unless the render pauses. A second call while a step is waiting
// would start a second chain on the same queue of frames.
void QRVVideoRender::renderSchedule() {
    if (!pauseIfEmpty()) schedule(nextRelease());
}

/// A stream that keeps up leaves the queue empty most of the time, and polling it would cost more than decoding a
/// small picture does.
bool QRVVideoRender::pauseIfEmpty() {
    if (!delegate.load()) return false;
    NLock guard(lock);
    // Emptiness is tested and the mark set under one lock. Otherwise a frame pushed in between
    // would see no pause, and would lie in the queue with no step to take it.
    return paused = frameQueue.empty();
}

void QRVVideoRender::schedule(Release next) {
    QRVDispatch::sharedInst()->scheduleOnQueue(
        renderQueue,
        [weak = weak_from_this(), frame = std::move(next.frame)] {
            const auto self = weak.lock();
            if (!self) return;
            // The frame must reach the decoder first, because the next step asks whether the last
            // one has been decoded.
            if (frame) self->release(frame);
            self->renderSchedule();
        },
        next.delayMs);
}

void QRVVideoRender::release(const Frame& frame) {
    lastRenderTime = currentTimeMs();
    if (const auto owner = delegate.load()) owner->readyToRenderVideoFrame(frame);
}

QRVVideoRender::Release QRVVideoRender::nextRelease() {
    const auto owner = delegate.load();
    if (!owner) {
        // Without a delegate, frames are taken up on some of the polls and still pass through the
        // pacing, but release then has nobody to give them to, unless a delegate has come back by
        // then.
        if (!oneIn(4)) return {nullptr, kBackgroundPollMs};
        QRV_LOG_ONE_IN(4, QRVLog::Trace, "fake render in background: no-delegate. %lld", lld(uid));
        return takeUpFront(kBackgroundPollMs);
    }
    if (owner->isLastFrameDecoded()) return takeUpFront(kIdlePollMs);

    static std::atomic<uint32_t> busyPolls{0};
    if (++busyPolls % 60 == 0) {
        NLock guard(lock);
        QRV_TRACE("(1/60) last frame not decoded. waiting frame cnt:%d for %lld", static_cast<int>(frameQueue.size()),
                  lld(uid));
    }
    return {nullptr, kBusyDecoderPollMs};
}

// The front is only copied at first and stays queued while it is paced, so a frame that is held
// back comes up again in the next step. It is erased at the end, once its release is settled.
QRVVideoRender::Release QRVVideoRender::takeUpFront(int idleDelayMs) {
    Turn turn;
    {
        NLock guard(lock);
        if (frameQueue.empty()) return {nullptr, idleDelayMs};
        turn.frame = frameQueue.front();
        turn.bufFrameNum = static_cast<int>(frameQueue.size());
    }
    // If this frame is now held back, it keeps the flag for its next turn, since the flag sits in
    // its context.
    if (std::exchange(markNextNotRendered, false))
        turn.frame->context->setFlag(QRVVideoFrameContext::NotRenderToScreen);
    lastFrameSeqid = turn.frame->seqid;

    measureAgainstAudio(turn);
    // Below zero the picture is ahead of its sound. With sound 100 recorded and 96 playing, 96 -
    // 100 + 3 = -1 holds it back; at 97 the result is 0 and it may go.
    if (turn.delta < 0) {
        if (turn.bufFrameNum <= kMostFramesHeldBack) {
            holdBack(turn);
            return {nullptr, idleDelayMs};
        }
        turn.delta = 0;
    }

    // The order matters: the wait is computed from the spacing, and catchUp comes last because it
    // may replace that wait and drop frames behind the front.
    measureSpacing(turn);
    computeWait(turn);
    reportStutter(turn);
    noteFastplay(turn);
    catchUp(turn);

    NLock guard(lock);
    // Position 0 is still the same frame, as other threads add at the end or erase from position 1
    // on.
    erase(0, 1);
    return {std::move(turn.frame), turn.pace.nextDelayMs};
}

void QRVVideoRender::measureAgainstAudio(Turn& turn) const {
    turn.audioSeq = static_cast<int16_t>(turn.frame->context->audioSeqid);
    if (!audioEngine) return;
    turn.playing = audioEngine->getCurrentPlayingSeqidOf(uid);
    turn.audioFrameMs = audioEngine->getAudioFrameMsOf(uid);
    // The cast keeps the difference right where the numbers wrap: sound 32766 with -32768 playing,
    // two frames on, gives 5.
    turn.delta = static_cast<int16_t>(turn.playing - turn.audioSeq + kLeadInAudioFrames);
}

void QRVVideoRender::holdBack(const Turn& turn) {
    // A frame or two ahead is the normal state, and logged more rarely.
    const uint32_t rarity = turn.delta == -1 ? 40 : turn.delta == -2 ? 20 : 10;
    QRV_LOG_ONE_IN(rarity, QRVLog::Trace,
                   "(1/10)视频超前暂不播，视频：%d  音频：%d, delta:%d, bufFrameNum:%d. user:%lld", turn.audioSeq,
                   turn.playing, turn.delta, turn.bufFrameNum, lld(uid));
    NLock guard(lock);
    videoLog.mark(turn.frame->seqid, video::VideoLog::HeldBack);
}

void QRVVideoRender::measureSpacing(Turn& turn) {
    const auto timestamp = static_cast<int16_t>(turn.frame->context->timestamp);
    turn.previousTimestamp = lastFrameTimestamp.exchange(timestamp);
    // Wraps like the timestamps: 10 after 65530 is read as 10 - (-6) = 16 ms.
    turn.rawInterval = static_cast<int16_t>(timestamp - turn.previousTimestamp);
    // A negative interval becomes 0 and one of 900 ms becomes 200, so a single odd timestamp
    // cannot stretch the pacing far.
    turn.frameTimestampInterval = std::clamp<int16_t>(turn.rawInterval, 0, kLongestSpacingMs);
    turn.duration = static_cast<int16_t>(currentTimeMs() - lastRenderTime);

    if (turn.duration > kSuspiciousGapMs || turn.frameTimestampInterval - turn.duration > kLongestSpacingMs) {
        QRV_WARN("user %lld video frame time interval (remote): %d, or duration (local):%d or diff too long (>200ms)",
                 lld(uid), turn.rawInterval, turn.duration);
    }
}

void QRVVideoRender::computeWait(Turn& turn) {
    {
        NLock guard(lock);  // Dropping frames lowers the lag from other threads.
        turn.pace = video::paceFrame(turn, frameIntervalDurationDiffTime);
        frameIntervalDurationDiffTime = turn.pace.lag;
    }
    if (turn.pace.audioExtra > 0 && audioEngine) audioEngine->setVideoDelayExtra(turn.pace.audioExtra, uid);

    if (turn.pace.nextDelayMs > kLongestWaitMs) {
        QRV_WARN("wrong render nextDelay. %s", turn.describe(uid).c_str());
        turn.pace.nextDelayMs = kFallbackWaitMs;
    }
}

void QRVVideoRender::reportStutter(const Turn& turn) const {
    if (!callQuality) return;
    // Compares with the unclamped interval, so a pause already present at capture does not count:
    // 600 ms captured and 620 waited give 20, while 40 and 250 give 210 and are reported.
    const int stutter = turn.duration - std::max<int>(turn.rawInterval, 0);
    if (stutter > kStutterMs) {
        QRV_TRACE("[video]caton interval:%d", stutter);
        if (turn.previousTimestamp != 0) callQuality->reportVideoCatonDuration(uid, stutter);
    }
    callQuality->reportVideoSessionStartTime(uid, currentTimeMs());
}

void QRVVideoRender::noteFastplay(const Turn& turn) {
    // One step for each ten of delta: 0 to 9 gives 1, 25 gives 3, and 80 or more gives 9. Logging
    // begins at a delta of 70.
    const int fastplay = std::min(turn.delta / 10 + 1, kHighestFastplay);
    if (fastplay >= kLoggedFastplay)
        QRV_LOG_ONE_IN(4, QRVLog::Trace, "video fastplay:%d, %s (1/4)", fastplay, turn.describe(uid).c_str());
    NLock guard(lock);
    videoLog.noteRelease(turn.frame->seqid, fastplay);
}

void QRVVideoRender::catchUp(Turn& turn) {
    const video::CatchUp means = video::catchUpFor(turn);
    if (means == video::CatchUp::JumpToIFrame) {
        // The frame that is left before the I-frame has lost its references.
        markNextNotRendered = deleteToIFrame();
    } else if (means == video::CatchUp::SkipShowing) {
        // The frame is still decoded, since later ones may refer to it. A result of 0 means that
        // none is left out at this lag.
        if (const uint32_t times = video::skipShowingOneIn(turn.pace.lag); times > 0 && oneIn(times)) {
            turn.frame->context->setFlag(QRVVideoFrameContext::NotRenderToScreen);
            NLock guard(lock);
            videoLog.mark(turn.frame->seqid, video::VideoLog::DecodeOnly);
        }
        // Applies to the unmarked frames too, so the queue drains faster even when the picture is
        // shown.
        turn.pace.nextDelayMs = 0;
        QRV_TRACE("视频滞后不渲染：du:%d delta:%d, bufNum:%d, frameInterval:%d 视频：%d  音频：%d. user:%lld",
                  turn.duration + 1, turn.delta, turn.bufFrameNum, turn.frameTimestampInterval, turn.audioSeq,
                  turn.playing, lld(uid));
    }
}
