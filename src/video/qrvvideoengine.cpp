// The engine's lifecycle: preview, call, the camera's switch and the application's state.

#include <ravor/video/qrvvideoengine.h>
#include <ravor/video/qrvvideosessionin.h>
#include <ravor/video/qrvvideosessionout.h>
#include <vuder/clock.h>
#include <vuder/log.h>
#include <vuder/nlock.h>
#include <windows.h>

#include <chrono>

#include "callquality/qrvcallquality.h"
#include "utils/detachedthreads.h"
#include "video/defvideooutputsizeadjuster.h"
#include "video/powerplan.h"

namespace {

/// How long a new preview waits for the previous one's device to close. Most cameras can be open only once.
constexpr std::chrono::seconds kCameraReleaseWait{5};

}  // namespace

// Static, so the engines of this process share it. handleBecameActive acts only while it is set.
int QRVVideoEngine::m_hasSystemCallInterrupted = 0;

std::shared_ptr<QRVVideoEngine> QRVVideoEngine::init() {
    // A shared_ptr has to own the engine from the start, since createCamera and createSessionOut
    // hand out references made from it.
    return std::shared_ptr<QRVVideoEngine>(new QRVVideoEngine);
}

QRVVideoEngine::QRVVideoEngine() : engineQueue(QRVDispatch::sharedInst()->createQueue()) {}

QRVVideoEngine::~QRVVideoEngine() = default;

bool QRVVideoEngine::StartPreview() {
    // Start calls this while it holds the same lock, so the lock has to be recursive.
    NLock lock(lifecycleLock);
    if (previewRunning) return true;
    deviceOrientation = QRVVideoOrientation::Unknown;

    const int64_t began = currentTimeMs();
    // One that failed to open is kept, so that the host can choose another device on it.
    auto camera = videoCapture.load();
    if (camera)
        setVideoPreset(videoPreset);  // The maximum size may have changed since.
    else
        camera = createCamera();

    const int64_t initialised = currentTimeMs();
    if (!camera->CaptureSessionCreate()) return false;

    const int64_t created = currentTimeMs();
    // With the camera switched off the session is created but not started. The preview counts as
    // running in that case, and also when the start fails; capturing tells whether pictures are
    // coming.
    setCapturing(cameraEnabled && camera->CaptureSessionStart());
    QRV_TRACE("video device init:%d, create:%d, start:%d", static_cast<int>(initialised - began),
              static_cast<int>(created - initialised), static_cast<int>(currentTimeMs() - created));
    previewRunning = 1;
    return true;
}

std::shared_ptr<QRVVideoCapture> QRVVideoEngine::createCamera() {
    // The future is valid only after a camera has been released. When the wait runs out, the new
    // camera is tried anyway.
    if (cameraReleased.valid()) cameraReleased.wait_for(kCameraReleaseWait);

    auto camera = QRVVideoCapture::init(captureImplFactory);
    // A weak reference, so the camera does not keep the engine alive.
    camera->delegate = weak_from_this();
    videoCapture = camera;
    setCameraPosition(QRVVideoCameraPosition::Front);
    setVideoFramerate(videoFramerate);
    setVideoPreset(videoPreset);
    setVideoAverageBitrate(videoAverageBitrate);
    return camera;
}

bool QRVVideoEngine::Start() {
    NLock lock(lifecycleLock);
    const auto transport = transportSession.load();
    if (!transport) {
        QRV_ERROR("Cannot start the video engine without a transport session.");
        return false;
    }

    // A second Start during a call keeps the sessions and the counters of that call.
    if (!running) beginCall(*transport);
    // A preview that began before there was a transport could not report its camera, so its state
    // is passed on here.
    transport->cameraOn = capturing;
    scheduleLoadCheck();
    // When this fails, running stays set, so another Start skips beginCall and tries the camera
    // again.
    if (!previewRunning && !StartPreview()) return false;
    prepareEncoders();
    return true;
}

void QRVVideoEngine::beginCall(QRVTransportSession& transport) {
    preCheckVideoAbilities(false);
    remoteFramesInFlight = 0;
    activeParticipants = transport.participants.load();
    mainSessionOut = createSessionOut(false, transport.uid);
    thumbSessionOut = createSessionOut(true, transport.uid);
    dropSessionInsExcept({});

    transport.setSoftBitrateLimit(static_cast<int>(videoMaxAverageBitrate));
    transport.decoderCapacity = makeDecoderCapacity();

    // Set only once both outgoing sessions and the decoder capacity are in place, so that whoever
    // sees it set finds them.
    running = 1;
    keepDisplayAwake(true);
    setHighPerformancePowerPlan(true);
    gpuLoadHigh = false;
}

QRVVideoEngine::SessionOut QRVVideoEngine::createSessionOut(bool isThumb, int64_t ownUid) {
    SessionOut session = QRVVideoSessionOut::init(encoderImplFactory);
    session->delegate = shared_from_this();
    session->isThumb = isThumb;
    session->callQuality = qualityOfCurrentCall();
    session->setUid(static_cast<uint64_t>(ownUid));
    session->SetAudioEngine(audioEngine.load());

    const VideoCodecCategory category = videoCodecCategory;
    // A refused codec is only logged, and the session is used all the same.
    const bool accepted = session->setVideoCodecCategory(category);
    QRV_TRACE("set %s video stream codec category to %d return %d", isThumb ? "thumb" : "main",
              static_cast<int>(category), accepted);

    const QRVVideoOutputSizeAdjusterFactory factory = outputSizeAdjusterFactory;
    // The default comes in only when there is no factory. If a factory gives null, the session is
    // handed that null.
    const auto adjuster = factory ? factory(isThumb) : std::make_shared<DefVideoOutputSizeAdjuster>();
    if (adjuster) adjuster->setVideoEngine(shared_from_this());
    session->setOutputSizeAdjuster(adjuster);
    return session;
}

std::shared_ptr<QRVCallQuality> QRVVideoEngine::qualityOfCurrentCall() const {
    const auto quality = callQuality.load();
    return quality ? quality->forCurrentCall() : nullptr;
}

/// Opens the encoders while the next picture is still on its way, if the camera has shown what it delivers.
void QRVVideoEngine::prepareEncoders() {
    const auto camera = videoCapture.load();
    if (!camera) return;
    const LMPixelFormat format = camera->getLastOutputPixelFormat();
    const LMVideoSize size = camera->getCaptureVideoSize();
    if (format == LMPixelFormatNone || size.width == 0 || size.height == 0) return;
    forEachSessionOut([&](QRVVideoSessionOut& session) { session.prepareEncoder(format, size); });
}

void QRVVideoEngine::Stop() {
    NLock lock(lifecycleLock);
    // A camera whose preview failed is still held, so it counts here as well. Otherwise Stop would
    // return early and leave it.
    if (!running && !previewRunning && !videoCapture.load()) return;
    QRV_TRACE("Stop video engine");

    // Only beginCall turns these on, so a preview that never became a call has nothing to undo.
    if (running) {
        keepDisplayAwake(false);
        setHighPerformancePowerPlan(false);
    }
    previewRunning = 0;
    running = 0;
    if (const auto check = loadCheckTimer.exchange(nullptr)) check->cancel();
    activeParticipants = nullptr;
    releaseCamera();

    for (auto* slot : {&mainSessionOut, &thumbSessionOut}) {
        // The slot is emptied before the session is stopped, so a thread that reads it from now on
        // finds no session.
        if (const SessionOut session = slot->exchange(nullptr)) session->handleEnterBackground();
    }
    QRV_TRACE("Video session out cleaned. Cleaning video session in ...");
    dropSessionInsExcept({});

    // The next preview starts with the camera on, even if this call ended with it off.
    cameraEnabled = 1;
    {
        std::lock_guard viewsLock(glViewsLock);
        glViews.clear();
    }
    // Cleared this late because releaseCamera above still tells the transport that the camera is
    // off.
    transportSession = nullptr;
    QRV_TRACE("Video engine stopped.");
}

void QRVVideoEngine::releaseCamera() {
    auto camera = videoCapture.exchange(nullptr);
    if (!camera) return;
    // Stopping happens at once, on the caller's thread. Only closing the device is left to another
    // thread, and createCamera waits for that through the future.
    camera->CaptureSessionStop();
    setCapturing(false);

    // Some devices take seconds to close.
    static auto* const releases = new DetachedThreads;
    cameraReleased = releases->run([camera = std::move(camera)]() mutable {
        QRV_TRACE("video capture destroy starting in thread %d\n", static_cast<int>(GetCurrentThreadId()));
        // The delegate goes first, so that pictures still under way while the session closes do
        // not reach the engine.
        camera->delegate.exchange({});
        camera->CaptureSessionDestroy();
        // The reference is given up inside the task, so the future does not become ready while the
        // task still holds the camera.
        camera.reset();
        QRV_TRACE("video capture device released");
    });
}

int QRVVideoEngine::isCameraOn() {
    return cameraEnabled;
}

bool QRVVideoEngine::setCameraOn(int on) {
    NLock lock(lifecycleLock);
    if (!on) {
        turnCameraOff();
        return true;
    }
    // Before the first preview and in the background there is nothing to start. A camera that counts as on can still
    // be at a standstill: it failed to open, or to reopen for a new size or frame rate.
    const auto camera = videoCapture.load();
    if (cameraEnabled && (!camera || inBackground || camera->CaptureSessionIsRunning())) return true;
    return turnCameraOn();
}

bool QRVVideoEngine::turnCameraOn() {
    QRV_TRACE("set cameraon begin.");
    // The encoders are woken and prepared before the camera starts, so the first picture does not
    // have to wait for them.
    forEachSessionOut([](QRVVideoSessionOut& session) { session.handleEnterForeground(); });
    prepareEncoders();

    const auto camera = videoCapture.load();
    const bool started = camera && camera->CaptureSessionStart();
    // The switch follows the result, so after a failed start isCameraOn gives 0 and another
    // setCameraOn tries again.
    cameraEnabled = started;
    setCapturing(started);
    QRV_TRACE("set cameraon finish: %s.", started ? "YES" : "NO");
    return started;
}

void QRVVideoEngine::turnCameraOff() {
    cameraEnabled = 0;
    if (const auto camera = videoCapture.load()) {
        camera->CaptureSessionStop();
        // Unlike the way into the background, this closes the session too, which frees the device.
        // CaptureSessionStart creates a new one when the camera is turned on again.
        camera->CaptureSessionDestroy();
    }
    setCapturing(false);
    forEachSessionOut([](QRVVideoSessionOut& session) { session.handleEnterBackground(); });
}

/// Notes whether pictures are coming, and tells the peers.
void QRVVideoEngine::setCapturing(bool started) {
    // Kept even without a transport, so that Start can report it later.
    capturing = started;
    if (const auto transport = transportSession.load()) transport->cameraOn = started;
}

bool QRVVideoEngine::setCameraId(const QRVDeviceId& id) {
    NLock lock(lifecycleLock);
    const auto camera = videoCapture.load();
    if (!camera) {
        QRV_TRACE("set_camera_id::no_capture");
        return false;
    }
    if (camera->setCameraId(id)) return true;

    // An unknown device leaves the old one running; one that fails to open leaves none.
    if (!camera->CaptureSessionIsRunning()) {
        cameraEnabled = 0;
        setCapturing(false);
    }
    QRV_TRACE("set_camera_id::capture_return_false");
    return false;
}

void QRVVideoEngine::handleEnterBackground(void* /*notification*/) {
    QRV_TRACE("didEnterBackground");
    NLock lock(lifecycleLock);
    // cameraEnabled is left as it is, so handleEnterForeground can tell whether the camera should
    // run again.
    inBackground = 1;
    if (const auto camera = videoCapture.load()) camera->CaptureSessionStop();
    forEachSessionOut([](QRVVideoSessionOut& session) { session.handleEnterBackground(); });
    for (const auto& [uid, session] : copySessionIns()) session->handleEnterBackground();
    if (const auto transport = transportSession.load()) transport->inForeground = false;
}

void QRVVideoEngine::handleEnterForeground(void* /*notification*/) {
    NLock lock(lifecycleLock);
    inBackground = 0;
    forEachSessionOut([](QRVVideoSessionOut& session) { session.handleEnterForeground(); });
    if (const auto camera = videoCapture.load(); camera && cameraEnabled) setCapturing(camera->CaptureSessionStart());

    // Under the lock, or the session of a user who is just leaving could be revived and never be freed.
    NLock sessionsLock(sessionInsLock);
    for (const auto& [uid, session] : sessionIns) session->handleEnterForeground();
    // The lock is given up before the transport is asked for anything, so those calls do not hold
    // up threads that need the sessions.
    sessionsLock.setUnlock();

    const auto transport = transportSession.load();
    if (!transport) return;
    for (const auto& [uid, session] : copySessionIns()) transport->askForIFrameFrom(uid);
    transport->inForeground = true;
}

void QRVVideoEngine::handleResignActive(void* /*notification*/) {
    QRV_TRACE("willResignActive");
}

void QRVVideoEngine::handleBecameActive(void* /*notification*/) {
    QRV_TRACE("didBecameActive");
    // Without an interruption by a system call, becoming active changes nothing.
    if (!m_hasSystemCallInterrupted) return;
    handleEnterForeground(nullptr);
    m_hasSystemCallInterrupted = 0;
    if (const auto transport = transportSession.load()) transport->systemCallInterrupted = false;
}

void QRVVideoEngine::handleRotation(void* /*notification*/) {}
