/*
 * Drives one camera through a native implementation and passes its pictures to a delegate. Changes
 * to the device, size, frame rate and session take one recursive lock, and those that may wait for
 * the capture thread also raise a mark, by way of JoiningLock. Pictures and drops come in through
 * two callbacks. Repeated drops lower the frame rate from inside the drop callback, so that path
 * must not block on the lock, just as a release inside the picture callback must not delete the
 * object there.
 */
#include <ravor/video/qrvvideocapture.h>
#include <vuder/clock.h>
#include <vuder/dispatch.h>
#include <vuder/log.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace {

constexpr int kFrameRateTolerance = 2;

constexpr size_t kDropSecondsForCut = 5;
constexpr int64_t kDropWindowSeconds = 10;
constexpr int kHighestUncutFrameRate = 15;
constexpr auto kCutLockRetry = std::chrono::milliseconds(2);

/// The camera object whose delegate this thread is calling.
thread_local const QRVVideoCapture* delivering = nullptr;

/// The camera object whose frame rate this thread is cutting, while it reports a dropped picture.
thread_local const QRVVideoCapture* cutting = nullptr;

/// The destructor joins the capture thread, so that thread leaves the deletion to another.
void deleteCapture(QRVVideoCapture* capture) {
    if (capture != delivering) {
        delete capture;
        return;
    }
    // The deletion runs on a queue of its own, so the callback can return and the capture thread
    // can end while the destructor waits for it.
    auto* dispatch = QRVDispatch::sharedInst();
    dispatch->runOnQueue(dispatch->createQueue(), [capture] { delete capture; });
}

/// The highest of the ascending `rates` that is not above `wanted`, or the lowest.
std::optional<int> snapFrameRate(int wanted, const std::vector<int>& rates) {
    // The list must not be empty. Requests up to 2 outside its range are still accepted: with 15
    // and 30 on offer, 13 gives 15 and 32 gives 30, while 12 and 33 are refused. Inside the range
    // the result is rounded down, so 29 gives 15.
    if (wanted < rates.front() - kFrameRateTolerance) return std::nullopt;
    if (wanted - kFrameRateTolerance > rates.back()) return std::nullopt;
    const auto above = std::ranges::upper_bound(rates, wanted);
    return above == rates.begin() ? rates.front() : *std::prev(above);
}

bool facesUser(QRVVideoCameraPosition position) {
    // A camera whose side is unknown counts as a front one, so its pictures carry the FrontCamera
    // flag too.
    return position == QRVVideoCameraPosition::Unspecified || position == QRVVideoCameraPosition::Front;
}

}  // namespace

std::shared_ptr<QRVVideoCapture> QRVVideoCapture::init(QRVVideoCaptureImplFactory factory) {
    std::shared_ptr<QRVVideoCapture> capture(new QRVVideoCapture, deleteCapture);
    // The cast is unchecked, so the factory must give a QRVVideoCaptureNativeImpl, which native_
    // then owns. If it gives null, the default implementation steps in.
    if (factory) capture->native_.reset(static_cast<QRVVideoCaptureNativeImpl*>(factory(capture.get())));
    if (!capture->native_) capture->createNativeSelf();
    return capture;
}

QRVVideoCapture::~QRVVideoCapture() {
    // Closed before the counts are read, and while the members that a late callback uses still
    // exist.
    QRVVideoCapture::destoryNativeSelf();
    QRV_TRACE("输出帧数：%d  丢弃帧数：%d", outputCount_.load(), dropCount_.load());
}

void QRVVideoCapture::createNativeSelf() {
    native_ = std::make_unique<QRVVideoCaptureNativeImpl>(this);
}

void QRVVideoCapture::destoryNativeSelf() {
    native_.reset();
}

// The earlier value of the mark is kept in outer_, so that a nested lock on the same thread does
// not clear the mark of the outer one.
QRVVideoCapture::JoiningLock::JoiningLock(QRVVideoCapture& capture)
    : capture_(capture), lock_(capture.mutex_), outer_(capture.joining_.exchange(true)) {}

QRVVideoCapture::JoiningLock::~JoiningLock() {
    // Runs before the members are destroyed, so the mark is put back while the mutex is still
    // held.
    capture_.joining_ = outer_;
}

void QRVVideoCapture::setCaptureVideoSize(LMVideoSize size) {
    const JoiningLock lock(*this);
    // The implementation may choose another size than the one asked for. The result is noted only
    // if the camera took it, so getCaptureVideoSize does not report a refused size.
    const LMVideoSize chosen = native_->autoSelectSizeForDevice(size);
    if (native_->setCaptureVideoSize(chosen)) captureSize_ = chosen;
}

bool QRVVideoCapture::setCameraPosition(QRVVideoCameraPosition position) {
    if (position == position_) return true;
    const JoiningLock lock(*this);
    if (!native_->selectDevice(position)) return false;
    position_ = position;
    // A choice by position replaces an earlier choice by id. With this empty, a later setCameraId
    // with an empty id has nothing to do.
    chosenCamera_ = QRVDeviceId();
    return true;
}

bool QRVVideoCapture::setCameraId(const QRVDeviceId& camera) {
    QRV_TRACE("begin_capture_set_camera_id");
    if (camera.id.empty() && chosenCamera_.load().id.empty()) return true;

    {
        const JoiningLock lock(*this);
        if (native_->selectDevice(camera)) {
            // The id does not tell which way the camera faces, so the implementation is asked.
            // onDidOutputSample needs the position for its flag.
            position_ = native_->getCameraPosition();
            chosenCamera_ = camera;
            return true;
        }
    }
    QRV_TRACE("capture_set_camera_id::false");
    return false;
}

bool QRVVideoCapture::setCaptureFrameRate(int fps) {
    std::vector<int> rates = native_->getSupportedFrameRate();
    if (rates.empty()) {
        QRV_ERROR("selected camera %d %s supported frame rate list is empty.", static_cast<int>(position_.load()),
                  chosenCamera_.load().name.c_str());
        return false;
    }
    std::erase_if(rates, [](int rate) { return rate <= 0; });
    if (rates.empty()) {
        QRV_ERROR("selected camera %d %s supported frame rate list isn't empty but all <=0.",
                  static_cast<int>(position_.load()), chosenCamera_.load().name.c_str());
        return false;
    }
    // snapFrameRate searches by halves and reads both ends, so the list has to be ascending and
    // not empty by now.
    std::ranges::sort(rates);
    const std::optional<int> rate = snapFrameRate(fps, rates);
    if (!rate) return false;

    // Only a cut made by onDidDropSample on this thread takes the careful way to the lock. Other
    // callers simply wait for it.
    if (cutting != this) {
        const JoiningLock lock(*this);
        return applyFrameRate(*rate);
    }
    const std::unique_lock lock = lockForCut();
    if (!lock) {
        QRV_WARN("frame rate cut to %d given up: the camera is being changed or closed.", *rate);
        return false;
    }
    return applyFrameRate(*rate);
}

/// The cut runs on the capture thread, and a call that joins that thread holds the lock until it has. Waiting for the
/// lock then would hold both for good, so the cut waits only for calls that do not join, and gives way to those that
/// do.
std::unique_lock<std::recursive_mutex> QRVVideoCapture::lockForCut() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    // A joining call can arrive during the wait, so the mark is looked at again on each round. A
    // lock returned without ownership tells the caller to give up.
    while (!lock && !joining_) {
        std::this_thread::sleep_for(kCutLockRetry);
        lock.try_lock();
    }
    return lock;
}

bool QRVVideoCapture::applyFrameRate(int rate) {
    if (!native_->setCaptureFrameRate(rate)) return false;
    // Keeps the rate after fitting, not the one asked for, since the next cut is worked out from
    // it.
    frameRate_ = rate;
    return true;
}

void QRVVideoCapture::setBindingView(void* view) {
    native_->setBindingView(view);
}

LMVideoSize QRVVideoCapture::getCaptureVideoSize() {
    return captureSize_.load();
}

LMPixelFormat QRVVideoCapture::getLastOutputPixelFormat() {
    return native_->getLastOutputPixelFormat();
}

QRVVideoCameraPosition QRVVideoCapture::getCameraPosition() {
    return position_;
}

QRVDeviceId QRVVideoCapture::getCameraId() {
    return native_->getSelectedCamera();
}

std::vector<QRVDeviceId> QRVVideoCapture::getCameraList() {
    return native_->getCameraList();
}

int QRVVideoCapture::getCaptureFrameRate() {
    return frameRate_;
}

bool QRVVideoCapture::CaptureSessionCreate() {
    NLock lock(mutex_);
    return native_->isCaptureSessionCreated() || native_->createCaptureSession({});
}

bool QRVVideoCapture::CaptureSessionStart() {
    NLock lock(mutex_);
    // Counts and drop history begin anew even if the camera is already running, so a cut needs
    // five fresh seconds with drops after each start.
    outputCount_ = 0;
    dropCount_ = 0;
    {
        std::lock_guard dropLock(dropMutex_);
        dropSeconds_.clear();
    }
    // Takes the mutex a second time on this thread, which works because it is recursive. A session
    // that exists is kept.
    if (!QRVVideoCapture::CaptureSessionCreate()) return false;
    if (!native_->isRunning()) {
        QRV_TRACE("video capture session start...");
        native_->startCaptureSession();
    }
    return true;
}

void QRVVideoCapture::CaptureSessionStop() {
    NLock lock(mutex_);
    if (!native_->isRunning()) return;
    QRV_TRACE("video capture session stop...");
    native_->stopCaptureSession();
}

void QRVVideoCapture::CaptureSessionDestroy() {
    const JoiningLock lock(*this);
    if (native_->isCaptureSessionCreated()) native_->destroyCaptureSession();
}

void QRVVideoCapture::onDidOutputSample(std::shared_ptr<LMVideoImageBuffer> picture, void* /*context*/) {
    auto context = std::make_shared<QRVVideoFrameContext>();
    if (facesUser(position_)) context->setFlag(QRVVideoFrameContext::FrontCamera);
    ++outputCount_;

    // The mark outlasts the reference to the delegate, which can be the last one and take this object with it.
    const QRVVideoCapture* const outer = std::exchange(delivering, this);
    if (const auto receiver = delegate.load().lock()) {
        // The size is read here because the next line moves the picture away.
        QRV_VERBOSE("receive data - VideoCapture: %d\n", static_cast<int>(picture->getRawBufferSize()));
        receiver->onNewVideoCaptureData(std::move(picture), std::move(context));
    } else {
        QRV_LOG_ONE_IN(10, QRVLog::Error, "(1/10) receive data - VideoCapture: no delegate.\n");
    }
    delivering = outer;
}

void QRVVideoCapture::onDidDropSample(std::shared_ptr<LMVideoImageBuffer> /*picture*/, void* /*context*/) {
    ++dropCount_;
    const int rate = frameRate_;
    // The drop is noted before the rate is checked, so the history is kept up at low rates as
    // well.
    if (!noteDropInSecond(currentTimeMs() / 1000) || rate <= kHighestUncutFrameRate) return;
    // Takes off a third: 30 becomes 20, and 20 becomes 14, which is not cut further.
    // setCaptureFrameRate then fits the result to what the camera offers.
    const int lowered = rate - rate / 3;
    QRV_TRACE("前10秒中，有5秒有dropSample，帧率由%d降到%d", rate, lowered);
    // Tells setCaptureFrameRate that it is being called from the capture thread, for this camera
    // only.
    const QRVVideoCapture* const outer = std::exchange(cutting, this);
    setCaptureFrameRate(lowered);
    cutting = outer;
}

// Answers true when five different seconds with drops lie within ten. Drops in seconds 100, 102,
// 104, 106 and 109 span 9 and give true; with 110 as the last, the span is 10 and the answer
// false.
bool QRVVideoCapture::noteDropInSecond(int64_t second) {
    std::lock_guard lock(dropMutex_);
    if (!dropSeconds_.empty() && dropSeconds_.back() == second) {
        QRV_LOG_ONE_IN(10, QRVLog::Trace, "drop sample buffer. (1/10)");
        return false;
    }
    QRV_TRACE("drop sample buffer.");
    dropSeconds_.push_back(second);
    if (dropSeconds_.size() < kDropSecondsForCut) return false;
    const int64_t span = second - dropSeconds_.front();
    // Emptied whatever the answer is, so each group of five is judged by itself and one bad
    // stretch does not cause a cut every second.
    dropSeconds_.clear();
    return span < kDropWindowSeconds;
}
