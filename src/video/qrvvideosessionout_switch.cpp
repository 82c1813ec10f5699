// How a sending session changes its size:
//
//   preparing    a new encoder opens while the old one goes on; a thread waits for it. A later switch supersedes it.
//   switched in  pictures go to the new encoder, and the old one delivers what it held back.
//   handed over  the new encoder's first frame has come, and the old one is silenced (TmpVideoEncoderDelegate).

#include <ravor/video/qrvvideosessionout.h>
#include <vuder/clock.h>
#include <vuder/nlock.h>
#include <vuder/utils.h>

#include <chrono>
#include <thread>
#include <utility>

#include "utils/detachedthreads.h"
#include "utils/logformat.h"
#include "video/lmcodecmetrix.h"
#include "video/tmpvideoencoderdelegate.h"
#include "video/videosize.h"

namespace {

/// A stream that has just grown sends a large I-frame, which the transport takes for congestion for a moment.
constexpr int64_t kShrinkHoldOffMs = 2000;
constexpr std::chrono::milliseconds kReadyPollInterval{20};
constexpr int kFlushIntervalMs = 30;
constexpr int kAllFrames = -1;

}  // namespace

struct QRVVideoSessionOut::Switch {
    Encoder newEncoder;
    LMVideoSize fromSize;
    LMVideoSize toSize;
    bool scaleOut;  ///< The new size is no smaller.
    int64_t requestTime;
};

bool QRVVideoSessionOut::isSwitchingOutputSizeTo(const LMVideoSize& size) {
    NLock lock(switchLock);
    return switchingEncoder && switchTargetSize == size;
}

bool QRVVideoSessionOut::startSwitchOutputSizeTo(const LMVideoSize& from, const LMVideoSize& to, LMPixelFormat format) {
    if (video::area(from) == 0) return encoder.load()->setOutputSize(to);

    NLock lock(switchLock);
    if (!isPreviousSwitchDone(from)) return false;

    const int64_t now = currentTimeMs();
    const bool scaleOut = video::area(to) >= video::area(from);
    if (!scaleOut && now - lastSwitchTime < kShrinkHoldOffMs) {
        QRV_LOG_ONE_IN(10, QRVLog::Trace,
                       "Last switch size time to near: %lld(%lld). Don't switch size to %d*%d. %lld %s",
                       lld(now - lastSwitchTime), lld(lastSwitchTime), to.width, to.height, lld(uid()), streamName());
        return false;
    }
    if (to == switchTargetSize) {
        QRV_ERROR("should not call startSwitchOutputSizeTo with same size in current switching encoder. %d*%d",
                  to.width, to.height);
        return true;
    }

    QRV_TRACE("starting switch video size %lld %s from %d*%d to %d*%d", lld(uid()), streamName(), from.width,
              from.height, to.width, to.height);
    if (switchingEncoder) switchingEncoder->delegate = nullptr;  // Its own thread notices, and is the one to close it.
    switchingEncoder = createSuccessor();
    switchingEncoder->delegate = std::make_shared<TmpVideoEncoderDelegate>(switchingEncoder, shared_from_this());
    switchingEncoder->prepareEncodeContext(format, to);
    switchTargetSize = to;
    static auto* const switches = new DetachedThreads;
    switches->run([self = shared_from_this(), request = Switch{switchingEncoder, from, to, scaleOut, now}] {
        self->runSwitch(request);
    });
    return true;
}

bool QRVVideoSessionOut::isPreviousSwitchDone(const LMVideoSize& from) const {
    const Encoder current = encoder.load();
    const auto attached = current->delegate.load();
    if (!attached || attached.get() == this) return true;

    if (dynamic_cast<const TmpVideoEncoderDelegate*>(attached.get())) {
        QRV_TRACE(
            "Cannot switch output size when new created videoEncoder hasn't encoded first frame. %p, %lld, %s. last "
            "size:%d*%d",
            current.get(), lld(uid()), streamName(), from.width, from.height);
    } else {
        QRV_ERROR(
            "Should not happen: videoEncoder delegate isn't videoSessionOut or tmp delegate. encoder:%p, delegate:%p, "
            "%lld, %s",
            current.get(), attached.get(), lld(uid()), streamName());
    }
    return false;
}

QRVVideoSessionOut::Encoder QRVVideoSessionOut::createSuccessor() const {
    const Encoder current = encoder.load();
    Encoder successor = createEncoder();
    successor->uid = current->uid.load();
    successor->isThumb = current->isThumb.load();
    successor->setGopSize(current->getGopSize());
    successor->setExpectedFrameRate(static_cast<uint32_t>(cameraFrameRate));
    successor->setActualFilteredInFrameRateHint(static_cast<uint32_t>(targetFrameRate));
    successor->setVideoCodecCategory(current->getVideoCodecCategory());
    successor->setAverageBitRate(static_cast<uint32_t>(suggestedBitsPerSecond()));
    return successor;
}

void QRVVideoSessionOut::runSwitch(const Switch& request) {
    QRVUtils::set_thread_name("TavrinEncoderSwitch");
    while (!request.newEncoder->isReady()) {
        std::this_thread::sleep_for(kReadyPollInterval);
        if (!isStillWanted(request)) return;
    }
    const Encoder previous = switchIn(request);
    if (previous && previous->delegate.load()) previous->flush(kFlushIntervalMs, kAllFrames);
}

/// False once a later switch has superseded this one, or the stream has stopped, which ends the switch here.
bool QRVVideoSessionOut::isStillWanted(const Switch& request) {
    NLock lock(switchLock);
    if (switchingEncoder == request.newEncoder) {
        if (!metrix->isStopped()) return true;
        // The old encoder reopens if the stream resumes, and then at the size that the adjuster believes in.
        encoder.load()->setOutputSize(request.toSize);
        switchingEncoder = nullptr;
    }
    request.newEncoder->delegate = nullptr;
    return false;
}

/// Makes the new encoder the stream's and returns the old one; nothing when the switch was superseded.
QRVVideoSessionOut::Encoder QRVVideoSessionOut::switchIn(const Switch& request) {
    const int64_t readyTime = currentTimeMs();
    NLock lock(switchLock);
    if (switchingEncoder != request.newEncoder) return nullptr;

    Encoder previous = encoder.load();
    swicth_on_delegate(request.newEncoder->delegate.load(), previous);
    encoder = std::exchange(switchingEncoder, nullptr);
    if (request.scaleOut) lastSwitchTime = readyTime;
    QRV_TRACE("%s %lld %s video size from %d*%d to %d*%d takes %lld. Encoder switched %p (%p). Start flush. cnt:%d",
              request.scaleOut ? "ScaleOut" : "ScaleIn", lld(uid()), streamName(), request.fromSize.width,
              request.fromSize.height, request.toSize.width, request.toSize.height,
              lld(readyTime - request.requestTime), request.newEncoder.get(), previous.get(),
              previous->pendingFrameCnt());

    if (!previous->delegate.load()) {
        // The stream went to the background meanwhile, so there is nothing to hand over. The temporary delegate stops
        // the old encoder as it goes.
        request.newEncoder->delegate = metrix->isStopped() ? nullptr : shared_from_this();
    }
    return previous;
}

/// The new encoder's first frame is here. False when the stream has gone to the background since.
bool QRVVideoSessionOut::takeOver(QRVVideoEncoder& successor, int64_t firstCaptureTimeMs) {
    NLock lock(switchLock);
    if (!successor.delegate.load()) return false;
    handOverCaptureTimeMs = firstCaptureTimeMs;
    successor.delegate = shared_from_this();
    return true;
}
