// The monitor thread, which never touches the camera: it only marks the session for the capture thread to reset.

#include <vuder/clock.h>
#include <vuder/log.h>

#include <algorithm>
#include <climits>

#include "ffmpeg_native/ffmpegvideocaptureimpl.h"
#include "utils/logformat.h"

namespace {

constexpr std::chrono::milliseconds kCheckInterval{60};

/// A stall takes these as well as the threshold, so that a step of the clock or a suspended machine is not one.
constexpr int kQuietChecksForStall = 6;
/// Until the capture thread is back for its next read.
constexpr int kStallThresholdAfterResetMs = 12000;
constexpr int kMostReadFailures = 20;

constexpr int kLongGapMs = 200;

/// Says now and then that an open has still not returned; less often while the user may be deciding on a permission.
class OpenBlockWatch {
public:
    void check() {
        if (!permissionSettled_) askPermission();
        if (++checks_ <= (permissionSettled_ ? kChecksWhenSettled : kChecksWhenUnsettled)) return;
        QRV_TRACE("monitor_thread::init_block.\n");
        checks_ = 0;
    }

private:
    static constexpr int kChecksWhenSettled = 160;
    static constexpr int kChecksWhenUnsettled = 666;

    void askPermission() {
        const int permission = get_camera_permission_type();
        QRV_TRACE("get camera_permission_type: %d\n", permission);
        permissionSettled_ = permission >= 1 && permission <= 3;
        if (permissionSettled_) checks_ = 0;
    }

    bool permissionSettled_ = false;
    int checks_ = 0;
};

}  // namespace

void FFmpegVideoCaptureNativeImpl::videoMonitorThread() {
    QRV_TRACE("monitor_thread begin.");
    OpenBlockWatch openBlockWatch;
    int quietChecks = 0;
    while (!m_monitor_stop) {
        if (m_thread_ctrl.getState() == QRVTS_IDLE) m_monitor_frame_time = 0;
        std::this_thread::sleep_for(kCheckInterval);
        if (!m_input_open_returned) openBlockWatch.check();

        // Taken before the token is looked at: should a reset begin after that, a mark goes to the record it discards.
        const Session session = m_ffmpeg_capture_session.load();
        if (session && m_monitor_token.use_count() == 1) judgeFrameFlow(*session, quietChecks);
    }
    QRV_TRACE("monitor_thread end.");
}

void FFmpegVideoCaptureNativeImpl::judgeFrameFlow(FFmpegCaptureSession& session, int& quietChecks) {
    const uint64_t lastFrame = m_last_frame_time;
    const uint64_t seenBefore = m_monitor_frame_time.exchange(lastFrame);
    if (seenBefore == 0) return;

    quietChecks = seenBefore == lastFrame ? quietChecks + 1 : 0;
    const uint64_t stallMs = quietChecks > 0 ? currentTimeMs() - lastFrame : 0;
    const bool stalled = stallMs > static_cast<uint64_t>(m_stall_threshold_ms) && quietChecks >= kQuietChecksForStall;
    const int failures = m_read_fail_count;
    if (!stalled && failures <= kMostReadFailures) return;

    session.m_need_reset = true;
    m_stall_threshold_ms = kStallThresholdAfterResetMs;
    if (stalled) {
        QRV_TRACE("monitor_thread::reset_block::%llu, %d\n", llu(stallMs), quietChecks);
    } else {
        QRV_TRACE("monitor_thread::reset_fail_count::%d\n", failures);
    }
    m_read_fail_count = 0;
    quietChecks = 0;
}

void FFmpegVideoCaptureNativeImpl::initRecentFrameLatencyList() {
    m_recent_frame_latency.assign(m_latency_list_size, 0);
    m_latency_index = 0;
    m_last_frame_time = 0;
}

void FFmpegVideoCaptureNativeImpl::recordFrameLatency(uint64_t frameTimeMs) {
    if (m_recent_frame_latency.empty()) initRecentFrameLatencyList();
    if (frameTimeMs == 0) frameTimeMs = currentTimeMs();
    const uint64_t before = m_last_frame_time.exchange(frameTimeMs);
    if (before == 0) return;

    // The wall clock can step back.
    const auto gap = std::clamp<int64_t>(static_cast<int64_t>(frameTimeMs - before), 0, INT_MAX);
    m_recent_frame_latency[m_latency_index] = static_cast<int>(gap);
    m_latency_index = (m_latency_index + 1) % m_latency_list_size;
}

bool FFmpegVideoCaptureNativeImpl::checkFrameLatency() {
    if (m_recent_frame_latency.empty()) initRecentFrameLatencyList();
    const auto longGaps = std::ranges::count_if(m_recent_frame_latency, [](int gap) { return gap > kLongGapMs; });
    if (longGaps < m_latency_list_size - 1) return false;
    for (int i = 0; i < m_latency_list_size; ++i) {
        QRV_TRACE("check_frame_latency[%d]: %d", i, m_recent_frame_latency[i]);
    }
    return true;
}
