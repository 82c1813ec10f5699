#pragma once

#include <ravor/video/qrvvideorenderdelegate.h>
#include <vuder/dispatch.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "video/renderpacing.h"
#include "video/videolog.h"

class QRVAudioEngine;
class QRVCallQuality;

/// One remote user's frames, still encoded, and the clock that releases them: spaced as they were captured, in step
/// with that user's audio, and one at a time as the decoder finishes.
///
/// Pacing is a chain of delayed tasks on `renderQueue`, which the owner begins with one `renderSchedule` and which
/// ends when the render is gone. It pauses while no frame waits. The other operations may be called from any thread.
class QRVVideoRender : public std::enable_shared_from_this<QRVVideoRender> {
public:
    /// Ten seconds of video; catching up begins long before.
    static constexpr size_t kMaxQueuedFrames = 300;
    static constexpr size_t kMaxQueuedBytes = size_t{32} << 20;

    QRVVideoRender(std::shared_ptr<QRVVideoRenderDelegate> delegate, int64_t uid,
                   std::shared_ptr<QRVAudioEngine> audioEngine);
    /// Logs and reports what happened to each frame.
    ~QRVVideoRender();

    /// A queue that is full drops to its newest I-frame, or else drops everything and asks for one.
    void pushFrame(std::shared_ptr<QRVRenderFrame> frame);
    /// One pacing step, on `renderQueue`.
    void renderSchedule();
    /// Drops what lies between the front and the frame before the newest I-frame. False when no I-frame is queued
    /// behind the first two frames.
    bool deleteToIFrame();

    const QRVDispatch::Queue renderQueue;
    /// An owning reference. While there is none, frames are slowly thrown away.
    QRVGuarded<std::shared_ptr<QRVVideoRenderDelegate>> delegate;
    /// Set before the first frame; may be empty.
    std::shared_ptr<QRVCallQuality> callQuality;
    /// Of the frame taken up last. Set it to 0 when the stream pauses, so that the gap does not count as a stutter.
    std::atomic<int16_t> lastFrameTimestamp{0};
    /// How many milliseconds the video has fallen behind its capture timing.
    std::atomic<int32_t> frameIntervalDurationDiffTime{0};

private:
    using Frame = std::shared_ptr<QRVRenderFrame>;
    struct Turn;

    /// What a step ends in: the frame to release, if any, and the wait before that and the next step.
    struct Release {
        Frame frame;
        int delayMs;
    };

    int admit(Frame frame);
    int shedOverflow();
    bool isOverfull() const;
    bool isTimeToAskForIFrame();
    size_t newestIFrame() const;
    void erase(size_t first, size_t end);

    void schedule(Release next);
    bool pauseIfEmpty();
    Release nextRelease();
    Release takeUpFront(int idleDelayMs);
    void release(const Frame& frame);
    void measureAgainstAudio(Turn& turn) const;
    void holdBack(const Turn& turn);
    void measureSpacing(Turn& turn);
    void computeWait(Turn& turn);
    void reportStutter(const Turn& turn) const;
    void noteFastplay(const Turn& turn);
    void catchUp(Turn& turn);

    const int64_t uid;
    const std::shared_ptr<QRVAudioEngine> audioEngine;

    // Only on `renderQueue`.
    uint16_t lastFrameSeqid = 0;
    int64_t lastRenderTime;
    bool markNextNotRendered = false;

    /// Guards the rest. The front frame is paced outside it, so only the pacing step may remove that one.
    mutable std::recursive_mutex lock;
    std::deque<Frame> frameQueue;
    size_t queuedBytes = 0;
    /// No step is scheduled; the next frame does that.
    bool paused = false;
    /// Set from an overflow until the next I-frame: when to ask for it again.
    std::optional<int64_t> nextIFrameRequestTime;
    video::VideoLog videoLog;
};
