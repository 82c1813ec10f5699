// The render's queue: what goes in, and what is dropped from it.

#include "video/qrvvideorender.h"

#include <vuder/clock.h>
#include <vuder/nlock.h>

#include <utility>

#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

namespace {

/// The lag that each skipped frame is taken to make up for.
constexpr int kSkippedFrameMs = 35;
constexpr int64_t kIFrameRequestIntervalMs = 1000;

}  // namespace

QRVVideoRender::QRVVideoRender(std::shared_ptr<QRVVideoRenderDelegate> delegate, int64_t uid,
                               std::shared_ptr<QRVAudioEngine> audioEngine)
    : renderQueue(QRVDispatch::sharedInst()->createQueue()),
      delegate(std::move(delegate)),
      uid(uid),
      audioEngine(std::move(audioEngine)),
      lastRenderTime(currentTimeMs()) {}

QRVVideoRender::~QRVVideoRender() {
    const std::string text = videoLog.text(lastFrameSeqid);
    QRV_TRACE("VideoLog of %lld (%d-%hu):\n%s", lld(uid), videoLog.first(lastFrameSeqid), lastFrameSeqid, text.c_str());
    if (callQuality) callQuality->addVideoFrameLog(uid, text);
}

void QRVVideoRender::pushFrame(std::shared_ptr<QRVRenderFrame> frame) {
    if (frame->context->isIFrame() && callQuality) callQuality->reportFirstVideoFrame(uid);

    NLock guard(lock);
    // What depends on the queue is settled under the lock. The calls to the delegate wait until it
    // is released, so no delegate code runs with the queue locked.
    const int skipped = admit(std::move(frame));
    const bool needsIFrame = isTimeToAskForIFrame();
    const bool wasPaused = std::exchange(paused, false);
    guard.setUnlock();

    // A paused render has no step under way, so the push that finds the mark must start the chain
    // again; the exchange under the lock lets one push alone find it. If the frame was dropped,
    // the new step simply pauses once more.
    if (wasPaused) schedule({nullptr, 0});
    if (skipped == 0) return;
    if (const auto owner = delegate.load()) {
        owner->reportSkipFrameNumber(skipped);
        if (needsIFrame) owner->renderNeedsIFrame();
    }
}

/// Returns the number of frames that were dropped instead, or to make room.
int QRVVideoRender::admit(Frame frame) {
    videoLog.noteArrival(frame->seqid);
    if (frame->context->isIFrame()) {
        videoLog.mark(frame->seqid, video::VideoLog::IFrame);
        nextIFrameRequestTime.reset();
    } else if (nextIFrameRequestTime) {
        return 1;  // It refers to frames that are gone.
    }
    queuedBytes += frame->data.size();
    frameQueue.push_back(std::move(frame));
    return isOverfull() ? shedOverflow() : 0;
}

// The front stays, since it may be in the middle of its pacing. With 301 small frames and the
// newest I-frame at position 250, positions 1 to 249 go, 52 remain, and the lag falls by 249 * 35
// = 8715 ms.
int QRVVideoRender::shedOverflow() {
    const size_t before = frameQueue.size();
    if (const size_t iFrame = newestIFrame(); iFrame > 1) erase(1, iFrame);
    if (isOverfull()) {
        erase(1, frameQueue.size());
        // Due at once, so the push that overflowed also makes the first request.
        nextIFrameRequestTime = steadyTimeMs();
    }
    const int dropped = static_cast<int>(before - frameQueue.size());
    frameIntervalDurationDiffTime -= kSkippedFrameMs * dropped;
    QRV_WARN("render queue of user %lld is full. dropped %d of %d frames", lld(uid), dropped, static_cast<int>(before));
    return dropped;
}

// A single frame above the byte limit is accepted, because the front could not be dropped anyway.
bool QRVVideoRender::isOverfull() const {
    return frameQueue.size() > kMaxQueuedFrames || (frameQueue.size() > 1 && queuedBytes > kMaxQueuedBytes);
}

bool QRVVideoRender::isTimeToAskForIFrame() {
    if (!nextIFrameRequestTime || steadyTimeMs() < *nextIFrameRequestTime) return false;
    nextIFrameRequestTime = steadyTimeMs() + kIFrameRequestIntervalMs;
    return true;
}

bool QRVVideoRender::deleteToIFrame() {
    NLock guard(lock);
    const size_t iFrame = newestIFrame();
    if (iFrame <= 1) return false;

    QRV_TRACE("视频累积过多删除帧%d of %d. user:%lld", static_cast<int>(iFrame), static_cast<int>(frameQueue.size()),
              lld(uid));
    // With the I-frame at position 5, positions 1 to 3 go and 4 stays, yet four frames count as
    // skipped.
    erase(1, iFrame - 1);
    // The frame that stays before the I-frame counts too: it is not shown.
    const int skipped = static_cast<int>(iFrame) - 1;
    frameIntervalDurationDiffTime -= kSkippedFrameMs * skipped;
    guard.setUnlock();

    if (const auto owner = delegate.load()) owner->reportSkipFrameNumber(skipped);
    return true;
}

/// Its position; 0 when there is none behind the front.
size_t QRVVideoRender::newestIFrame() const {
    // The test compares before it lowers the position, so the body sees the last index down to 1,
    // and a queue of one or none is not entered.
    for (size_t position = frameQueue.size(); position-- > 1;) {
        if (frameQueue[position]->context->isIFrame()) return position;
    }
    return 0;
}

void QRVVideoRender::erase(size_t first, size_t end) {
    // The sizes must be taken off while the frames are still in the queue. The caller holds the
    // lock.
    for (size_t position = first; position < end; ++position) queuedBytes -= frameQueue[position]->data.size();
    frameQueue.erase(frameQueue.begin() + static_cast<ptrdiff_t>(first),
                     frameQueue.begin() + static_cast<ptrdiff_t>(end));
}
