/*
 * Packets wait in `queue` in seqid order, and each pull compares the front with `lastSeqid`, the
 * last number accounted for, to choose between playing, repeating, concealing and rebuilding. The
 * state turns from Waiting to Playing once half the target length is queued, and to FastPlaying
 * while a backlog drains. Repeated empty pulls raise the target and lead back to Waiting; the
 * timer action, driven by arriving packets, lowers it. `putFrame` and `getFrame` share all this
 * under one mutex, which their helpers expect to be held; it is recursive because `timerAction`
 * locks it again.
 */
#include "audio/qrvjitterbuffer.h"

#include <ravor/audio/qrvaudiotypes.h>
#include <vuder/clock.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <cstdio>

#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

namespace {

constexpr size_t kMaxQueued = 200;
constexpr size_t kErasedOnOverflow = 20;
constexpr int kMaxVideoExtra = 20;
constexpr int kPullsPerLossMeasurement = 100;
/// After waiting for more pulls than this, the sender was silent rather than the network bad.
constexpr int kMaxIdlePulls = 100;
constexpr int kMaxRepeats = 2;
/// A packet further ahead than this is played at once, without covering the gap.
constexpr int kMaxCoveredDistance = 10;
/// The next packet but one: the only gap that a packet's redundancy can fill.
constexpr int kFecDistance = 2;
/// Fast play begins only above the one length and never goes on below the other.
constexpr int kFastPlayAbove = 12;
constexpr int kFastPlayFloor = 5;
/// Packets this small carry silence.
constexpr size_t kMaxSilentPayload = 3;

// With a target of 6 the divisor is 20: 13 queued packets give 0, 45 give 2, and 120 or more give
// 6. A target of 15 raises the divisor to 30, so 45 give 1.
constexpr int fastPlayFactor(int queueLength, int targetLength) {
    return std::min(6, queueLength / std::max(20, 2 * targetLength));
}

/// Fast play drops an ever larger share of the silent packets as the backlog grows.
constexpr bool dropsSilence(int factor, int16_t seqid) {
    // Factor 0 drops the silent packets whose seqid is a multiple of 15; from factor 3 on, all of
    // them go. Capping the index keeps factors 4 to 6 inside the table.
    constexpr int kOneIn[] = {15, 5, 2, 1};
    return seqid % kOneIn[std::min(factor, 3)] == 0;
}

// Gives back at most half of the unused reserve: a target of 12 with a run of 5 shrinks by 2.
// `timerAction` requires a run of at least 2, so the step is never 0.
constexpr int shrinkStep(int minimumRun, int targetLength) {
    return targetLength < 10 ? 1 : std::min(3, minimumRun / 2);
}

}  // namespace

QRVJitterBuffer::QRVJitterBuffer() {
    timerAction();
    lastTimerMs = steadyTimeMs();
}

QRVJitterBuffer::~QRVJitterBuffer() {
    const PacketHistory::Log log = history.finishLog(lastSeqid);
    QRV_TRACE("AudioLog of %lld (%d-%hu):\n%s", lld(uid), log.first, lastSeqid, log.tokens.c_str());
    std::printf("%s\n", log.tokens.c_str());
    if (callQuality) callQuality->addAudioFrameLog(uid, log.tokens);
}

int QRVJitterBuffer::getState() const {
    NLock lock(mutex);
    return state;
}

// Replaces only the limits. `targetLength` stays as it is until the next growth or shrinking
// applies them.
void QRVJitterBuffer::setAudioPreferredMode(int mode) {
    NLock lock(mutex);
    switch (static_cast<QRVCallAudioPreferredMode>(mode)) {
        case QRVCallAudioPreferredMode::Balanced: profile = {30, 2, 4, 4}; break;
        case QRVCallAudioPreferredMode::LowDelay: profile = {20, 2, 5, 3}; break;
        case QRVCallAudioPreferredMode::Smooth: profile = {45, 4, 3, 5}; break;
    }
}

void QRVJitterBuffer::setExtraForVideoDelay(int extra) {
    if (extra < 0) {
        QRV_WARN("incorrect jitter buffer extra:%d for video delay", extra);
        return;
    }
    if (extra > kMaxVideoExtra) QRV_WARN("too large jitter buffer extra:%d for video delay, max = 20", extra);

    NLock lock(mutex);
    // The extra in force is the lower bound, so a smaller request changes nothing: with 8 in
    // force, 5 leaves 8 and 30 gives 20.
    videoExtra = std::clamp(extra, videoExtra, kMaxVideoExtra);
}

void QRVJitterBuffer::putFrame(Frame frame) {
    NLock lock(mutex);
    QRV_VERBOSE("put frame buffer: %d.lastSeq:%d\n", static_cast<int>(queue.size()), static_cast<int16_t>(lastSeqid));

    // The turn of such a packet has passed, whether it was played, covered or skipped. Before the
    // first start there is no last number, so nothing counts as late.
    if (hasLastSeqid && seqidDistance(lastSeqid, frame->seqid) <= 0) {
        QRV_DETAIL("receive seqid:%d < last:%d", static_cast<int16_t>(frame->seqid), static_cast<int16_t>(lastSeqid));
        history.noteLateArrival(frame->seqid, lastSeqid);
        return;
    }

    insertInOrder(std::move(frame));
    if (queue.size() > kMaxQueued) queue.erase(queue.begin(), queue.begin() + kErasedOnOverflow);

    if (state == Waiting && std::ssize(queue) >= targetLength / 2) {
        state = Playing;
        hasLastSeqid = true;
        // One before the front, so that the next pull sees a distance of 1 and does not cover the
        // gap that arose while waiting.
        lastSeqid = static_cast<uint16_t>(queue.front()->seqid - 1);
    }
    pollTimer();
}

void QRVJitterBuffer::insertInOrder(Frame frame) {
    // Searches from the back, where a packet that arrives in order finds its place at once. With
    // 5, 7, 8 queued, 6 passes 8 and 7, stops at 5 and goes in after it; without a predecessor it
    // goes to the front.
    const auto predecessor = std::find_if(queue.rbegin(), queue.rend(), [&](const Frame& queued) {
        return seqidDistance(queued->seqid, frame->seqid) >= 0;
    });
    const bool isDuplicate = predecessor != queue.rend() && (*predecessor)->seqid == frame->seqid;
    if (!isDuplicate) queue.insert(predecessor.base(), std::move(frame));
}

void QRVJitterBuffer::pollTimer() {
    const int64_t now = steadyTimeMs();
    if (now - lastTimerMs < profile.timerPeriodSeconds * 1000) return;
    timerAction();
    lastTimerMs = now;
}

QRVJitterBuffer::Frame QRVJitterBuffer::getFrame() {
    NLock lock(mutex);
    measureLoss();
    if (state == Waiting) {
        keepWaiting();
        return nullptr;
    }

    idleCount = 0;
    // Only normal play tells how much reserve the network leaves; fast play drains the queue on
    // purpose.
    if (state == Playing) minimumRun = std::min(minimumRun, runOfConsecutivePackets());
    if (queue.empty()) return runEmpty();

    QRVBufferFrame& next = *queue.front();
    const int distance = seqidDistance(lastSeqid, next.seqid);
    if (distance < 0) return nullptr;

    if (distance > kMaxCoveredDistance || state == FastPlaying)
        history.setMissingBetween(lastSeqid, next.seqid);
    else if (distance > kFecDistance)
        return coverGap(next.seqid);

    if (distance == kFecDistance) {
        next.useFec = true;
        history.set(static_cast<uint16_t>(next.seqid - 1), PacketHistory::Rebuilt);
    }
    return takeFront();
}

void QRVJitterBuffer::measureLoss() {
    if (++pullCount < kPullsPerLossMeasurement) return;
    pullCount = 0;
    // The old rate weighs four fifths: from 0, ten lost packets in a hundred give 2, and ten more
    // in the next hundred give 3.
    lossRate = (history.lostOfLastHundred(lastSeqid) + 4 * lossRate) / 5;
    if (callQuality) callQuality->reportJitterBufferLossRate(lossRate, uid);
}

void QRVJitterBuffer::keepWaiting() {
    history.noteWait(lastSeqid);
    if (++idleCount <= kMaxIdlePulls) return;
    idleCount = 0;
    targetLength = kInitialLength;
    reportLength();
}

// With `lastSeqid` 10 and 11, 12, 14 queued, the run is 2.
int QRVJitterBuffer::runOfConsecutivePackets() const {
    int run = 0;
    while (run < std::ssize(queue) && seqidDistance(lastSeqid, queue[run]->seqid) == run + 1) ++run;
    return run;
}

QRVJitterBuffer::Frame QRVJitterBuffer::repeatLastFrame() {
    // The count lives in the frame itself, so it starts anew with each packet that `takeFront`
    // stores.
    return lastFrame && ++lastFrame->repeatCount <= kMaxRepeats ? lastFrame : nullptr;
}

// Uses up one number per pull while repeats last. From 10 to 16, two pulls repeat packet 10 for 11
// and 12, the third conceals 13 and marks 14 missing, and the fourth finds a distance of 2, so 16
// is handed out to rebuild 15 as well.
QRVJitterBuffer::Frame QRVJitterBuffer::coverGap(uint16_t nextSeqid) {
    Frame repeat = repeatLastFrame();
    history.set(++lastSeqid, repeat ? PacketHistory::Covered : PacketHistory::Concealed);
    if (!repeat) {
        // One concealed frame stands for the rest of the gap, up to the packet that the next one can rebuild.
        history.setMissingBetween(lastSeqid, static_cast<uint16_t>(nextSeqid - 1));
        lastSeqid = static_cast<uint16_t>(nextSeqid - kFecDistance);
    }
    return repeat;
}

QRVJitterBuffer::Frame QRVJitterBuffer::takeFront() {
    const int length = static_cast<int>(queue.size());
    lastFrame = std::move(queue.front());
    queue.pop_front();
    lastSeqid = lastFrame->seqid;
    history.set(lastSeqid, PacketHistory::Played);

    // The two thresholds lie apart so that the state does not flip with every packet: at a target
    // of 6, fast play starts with 13 queued and ends below 6. The length still includes the packet
    // just taken.
    if (state == Playing && length > std::max(2 * targetLength, kFastPlayAbove)) {
        state = FastPlaying;
        // Keeps the next timer action from shrinking the target on account of a run seen before
        // the backlog.
        minimumRun = 0;
    } else if (length < std::max(targetLength, kFastPlayFloor)) {
        state = Playing;
    }

    if (state == FastPlaying) hurry(*lastFrame, length);
    return lastFrame;
}

void QRVJitterBuffer::hurry(QRVBufferFrame& frame, int queueLength) {
    const int factor = fastPlayFactor(queueLength, targetLength);
    frame.drop = frame.payload.size() <= kMaxSilentPayload && dropsSilence(factor, static_cast<int16_t>(frame.seqid));
    if (!frame.drop) frame.fastPlayFactor = factor;
    history.set(frame.seqid, frame.drop ? PacketHistory::Dropped : PacketHistory::FastPlayed + factor);
}

QRVJitterBuffer::Frame QRVJitterBuffer::runEmpty() {
    // Empty pulls need not be consecutive; they add up until the next growth or timer action.
    if (++emptyCount >= profile.emptiesBeforeGrowth) grow();

    Frame repeat = repeatLastFrame();
    // `lastSeqid` does not advance here, so a packet that is merely delayed is still accepted when
    // it comes.
    history.set(lastSeqid, repeat ? PacketHistory::Repeated : PacketHistory::Starved);
    return repeat;
}

// From 6, three growths within one period lead to 7, 9 and 12.
void QRVJitterBuffer::grow() {
    // Each growth within one timer period is larger than the one before.
    targetLength = std::min(targetLength + 1 + growthStep++, profile.maxLength + videoExtra);
    QRV_LOG_ONE_IN(3, QRVLog::Trace, "increase bufferlength of %lld for empty buffer-->: %d. extraVideo:%d (1/3)",
                   lld(uid), targetLength, videoExtra);
    state = Waiting;
    minimumRun = emptyCount = 0;
    reportLength();
}

void QRVJitterBuffer::shrink() {
    targetLength -= shrinkStep(minimumRun, targetLength);
    state = FastPlaying;
    QRV_LOG_ONE_IN(3, QRVLog::Trace, "decrease bufferlength of %lld -->: %d. extraVideo:%d (1/3)", lld(uid),
                   targetLength, videoExtra);
    reportLength();
}

void QRVJitterBuffer::timerAction() {
    NLock lock(mutex);
    // `kNoRunSeen` means that no pull happened in normal play, which says nothing about the
    // reserve.
    const bool hadReserve = minimumRun >= 2 && minimumRun != kNoRunSeen;
    if (hadReserve && targetLength > profile.minLength + videoExtra) shrink();

    minimumRun = kNoRunSeen;
    emptyCount = growthStep = 0;
    if (videoExtra > 0) --videoExtra;
}

void QRVJitterBuffer::reportLength() const {
    if (callQuality) callQuality->reportJitterState(targetLength, uid);
}
