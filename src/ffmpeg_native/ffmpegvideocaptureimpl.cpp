// The life of a capture session: create, start, stop, destroy, and the reset in between.

#include "ffmpeg_native/ffmpegvideocaptureimpl.h"

#include <vuder/log.h>
#include <vuder/nlock.h>

#include "ffmpeg_native/devconf.h"

namespace {

// 1920 * 1080 * 3 = 6220800 bytes, a full HD picture at three bytes a pixel. finishOpen() sets the
// real size once the camera is open.
constexpr int kInitialBlockSize = 1920 * 1080 * 3;
constexpr size_t kRingSize = 3;

}  // namespace

FFmpegVideoCaptureNativeImpl::FFmpegVideoCaptureNativeImpl(QRVVideoCapture* owner)
    : QRVVideoCaptureNativeImpl(owner), m_mem_pool(std::make_shared<QRVMemPoolHelp>(kInitialBlockSize)) {}

FFmpegVideoCaptureNativeImpl::~FFmpegVideoCaptureNativeImpl() {
    m_owner = nullptr;
    // The threads have to be joined before the members go, since destroying a std::thread that is
    // still joinable ends the process.
    if (FFmpegVideoCaptureNativeImpl::isCaptureSessionCreated()) FFmpegVideoCaptureNativeImpl::destroyCaptureSession();
}

bool FFmpegVideoCaptureNativeImpl::isCaptureSessionCreated() const {
    return m_ffmpeg_capture_session.load() != nullptr;
}

bool FFmpegVideoCaptureNativeImpl::isRunning() const {
    return m_thread_ctrl.getCtrl() == QRVTC_ON;
}

// The lock keeps a reset or destroy from releasing the session during the lookup. The pointer is
// not owned and holds only until the next of these.
void* FFmpegVideoCaptureNativeImpl::getNativeCaptureSession() const {
    NLock lock(m_session_lock);
    const Session session = m_ffmpeg_capture_session.load();
    return session ? session->m_output_context.get() : nullptr;
}

// A session that exists already counts as success, and onCreated runs then too. It runs with the
// session lock held.
bool FFmpegVideoCaptureNativeImpl::createCaptureSession(const std::function<void()>& onCreated) {
    NLock lock(m_session_lock);
    if (isCaptureSessionCreated()) {
        QRV_TRACE("capture session is already created.\n");
    } else if (const int result = openFirstSession(); result < 0) {
        // A failed open can leave its session in place, and isCaptureSessionCreated() would go on
        // reporting it.
        Session failed = m_ffmpeg_capture_session.exchange(nullptr);
        ffmpeg_release_capture_session(failed);
        m_thread_ctrl.setStop();
        QRV_TRACE("ffmpeg_create_capture_session fail : %d.\n", result);
        return false;
    }
    QRV_TRACE("createCaptureSession success.\n");
    if (onCreated) {
        onCreated();
        QRV_TRACE("call_back success.\n");
    }
    return true;
}

/// On success both threads exist, the capture thread parked; otherwise neither does.
int FFmpegVideoCaptureNativeImpl::openFirstSession() {
    QRV_TRACE("start_create_capture_session.\n");
    if (!m_selected_device) return kNoCamera;
    if (!m_selected_param) return kNoMode;
    if (!refreshSelection()) {
        QRV_TRACE("no_camera_device.\n");
        // With the selection cleared, later attempts fail at the first check until a device is
        // selected again.
        m_selected_device = nullptr;
        m_selected_param = nullptr;
        return kNoCamera;
    }
    // Checked again because refreshSelection() may have moved to a camera that has no default
    // mode.
    if (!m_selected_param) return kNoMode;

    write_ffmpeg_capture_session_obj();
    // Keeps the capture thread parked from its start until startCaptureSession() sets it running.
    m_thread_ctrl.setStop();
    initRecentFrameLatencyList();
    m_input_open_returned = false;
    // The monitor starts first so that it can tell of an open that hangs.
    m_monitor_thread = std::thread(&FFmpegVideoCaptureNativeImpl::videoMonitorThread, this);

    const Session session = m_ffmpeg_capture_session.load();
    if (const int result = ffmpeg_create_capture_session(session); result < 0) {
        // The caller releases the failed session but joins no thread, so the monitor has to end
        // here.
        stopMonitor();
        return result;
    }
    // Done before the capture thread exists, so the ring is complete when that thread first runs.
    finishOpen(*session);
    m_capture_thread = std::thread(&FFmpegVideoCaptureNativeImpl::videoCaptureThread, this);
    return 0;
}

/// Lists the cameras again and replaces a selected one that has vanished by the first. False when there is none.
bool FFmpegVideoCaptureNativeImpl::refreshSelection() {
    // Needs a selected device, which both callers check. The id identifies the camera, and the
    // name serves only when there is no id. A camera found again keeps its mode; if it has none,
    // or another camera takes its place, the default mode is used. That may be null even when this
    // returns true.
    updateCameraDeviceInfoList();
    if (m_camera_list.empty()) return false;

    const NativeCameraInfo& selected = *m_selected_device;
    int index = selected.device_id.empty() ? findDeviceByCameraName(selected.device_name)
                                           : findDeviceByDeviceID({.id = selected.device_id});
    if (index >= 0 && m_selected_param) return true;
    if (index < 0) {
        QRV_TRACE("select_default_device.\n");
        index = 0;
    }
    m_selected_device = m_camera_list[index];
    m_selected_param = getDefaultParam(m_selected_device);
    return true;
}

/// Makes the camera the next default, and gives the ring blocks of its picture size.
void FFmpegVideoCaptureNativeImpl::finishOpen(const FFmpegCaptureSession& session) {
    write_camera_set(m_selected_device->device_name, m_selected_device->device_id);

    // A reset at the same picture size keeps the ring. Going from NV12 at 1280x720 (1382400 bytes)
    // to 1920x1080 (3110400 bytes) replaces every block.
    if (m_mem_pool->getBlockSize() == session.m_output_buffer_size && !m_mem_buffers.empty()) return;
    m_mem_pool->setBlockSize(session.m_output_buffer_size);
    m_mem_buffers.resize(kRingSize);
    for (auto& block : m_mem_buffers) block = m_mem_pool->allocBuffer();
    m_mem_buffer_index = 0;
}

void FFmpegVideoCaptureNativeImpl::startCaptureSession() {
    QRV_TRACE("[start_work] begin.");
    if (!isCaptureSessionCreated()) {
        QRV_TRACE("captureSession not created.");
    } else if (isRunning()) {
        QRV_TRACE("already running.");
    } else {
        // Set before setRun(), so that the capture thread can already see it when it wakes.
        m_backlog_is_stale = true;
        m_thread_ctrl.setRun();
        QRV_TRACE("ctrl: on. %p", static_cast<void*>(this));
    }
}

// Only parks the capture thread; the camera stays open and startCaptureSession() can resume.
void FFmpegVideoCaptureNativeImpl::stopCaptureSession() {
    // This copy shares ownership, so the session outlives the write below even if a reset swaps it
    // out meanwhile.
    const Session session = m_ffmpeg_capture_session.load();
    if (!session) QRV_TRACE("captureSession not created.\n");
    if (!session || !isRunning()) {
        QRV_TRACE("not running.\n");
        return;
    }
    m_thread_ctrl.setStop();
    QRV_TRACE("ctrl: off.\n");
    session->m_last_packet_size = 0;
}

// Must not be called on the capture or monitor thread, as a thread cannot join itself.
void FFmpegVideoCaptureNativeImpl::destroyCaptureSession() {
    if (!isCaptureSessionCreated()) {
        QRV_TRACE("captureSession not created.\n");
        return;
    }
    QRV_TRACE("joining work thread.\n");
    // Both joins come before the session lock is taken. A thread inside reopenCamera() waits for
    // that same lock, and joining it with the lock held would never end.
    if (m_capture_thread.joinable()) {
        m_thread_ctrl.setJoin();
        m_capture_thread.join();
    }
    stopMonitor();

    NLock lock(m_session_lock);
    QRV_TRACE("release_ffmpeg_capture_session.\n");
    m_input_open_returned = false;
    Session session = m_ffmpeg_capture_session.exchange(nullptr);
    ffmpeg_release_capture_session(session);
    QRV_TRACE("capture session destory success.\n");
}

void FFmpegVideoCaptureNativeImpl::stopMonitor() {
    if (!m_monitor_thread.joinable()) return;
    m_monitor_stop = true;
    m_monitor_thread.join();
    // Lowered again so that the next monitor thread does not find an old order to stop.
    m_monitor_stop = false;
}

bool FFmpegVideoCaptureNativeImpl::resetCaptureSession() {
    QRV_TRACE("reset_capture_session.\n");
    // Nothing here reads this copy; what counts is the raised use count of the token, which lasts
    // until the call returns, the pause after a failure included.
    const std::shared_ptr<int> monitorPause = m_monitor_token;
    if (reopenCamera()) {
        QRV_TRACE("reset_capture_session_success.\n");
        return true;
    }
    // Outside the session lock, so that the host's calls get through between the attempts.
    std::this_thread::sleep_for(kRetryPause);
    return false;
}

/// When it fails, the session is left marked for another reset.
bool FFmpegVideoCaptureNativeImpl::reopenCamera() {
    NLock lock(m_session_lock);
    if (!isCaptureSessionCreated()) {
        QRV_TRACE("captureSession not created.\n");
        return false;
    }
    if (!m_selected_device) return false;
    if (!refreshSelection()) {
        QRV_TRACE("no_device.\n");
        return false;
    }
    if (!m_selected_param) return false;

    // One record takes the other's place, so that the session never looks destroyed from outside.
    const auto session = std::make_shared<FFmpegCaptureSession>();
    Session stalled = m_ffmpeg_capture_session.exchange(session);
    // The old session lets go of the camera before the new one asks for it, since a camera often
    // admits one user at a time.
    ffmpeg_release_capture_session(stalled);
    write_ffmpeg_capture_session_obj();
    if (ffmpeg_create_capture_session(session) < 0) {
        session->release();
        // Has to follow release(), which clears this flag along with everything else. The emptied
        // session stays in place, and the next attempt replaces it with a fresh one.
        session->m_need_reset = true;
        return false;
    }
    session->m_need_reset = false;
    finishOpen(*session);
    return true;
}
