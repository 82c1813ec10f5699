#pragma once

#include <ravor/ffmpeg_native/nativevideodeviceinfo.h>
#include <ravor/video/qrvvideocapturenativeimpl.h>
#include <vuder/guarded.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg_native/ffmpegcapturesession.h"
#include "ffmpeg_native/qrvmempool.h"
#include "ffmpeg_native/qrvthreadctrlmodule.h"

/// How one pass of the capture thread ended.
enum QRV_VIDEO_DEVICE_RET : int32_t {
    QRV_VIDEO_DEVICE_OK = 0,  ///< A picture was delivered, or there is nobody to deliver to.
    QRV_VIDEO_DEVICE_NO_BUFFER = -1,
    QRV_VIDEO_DEVICE_READ_FAIL = -3,  ///< Also when no packet was ready.
    QRV_VIDEO_DEVICE_BUFFER_MISMATCH = -10,
    QRV_VIDEO_DEVICE_NEED_RESET = -11,
};

/// FFmpeg's interrupt callback for a camera; `impl` is the `FFmpegVideoCaptureNativeImpl` whose deadline applies.
int ffmpeg_video_interrupt_callback(void* impl);

/// The camera on FFmpeg. A session has two threads: the capture thread reads, decodes and delivers, and opens the
/// camera again when the session is marked for that; the monitor sets that mark when pictures stop or reads keep
/// failing.
///
/// Locks are taken in this order: the owner's, `m_session_lock`, that of `m_thread_ctrl`. The capture thread needs the
/// session lock for a reset, so it is never joined under it.
class FFmpegVideoCaptureNativeImpl : public QRVVideoCaptureNativeImpl {
public:
    explicit FFmpegVideoCaptureNativeImpl(QRVVideoCapture* owner);

    bool selectDevice(const QRVDeviceId& camera) override;
    bool selectDevice(QRVVideoCameraPosition position) override;
    std::vector<LMVideoSize> getDeviceOutputSizeList() const override;
    std::vector<int> getSupportedFrameRate() const override;
    QRVVideoCameraPosition getCameraPosition() const override;
    /// Also remembers `wanted`: later sessions scale larger pictures down to it, and a change of camera aims at it.
    LMVideoSize autoSelectSizeForDevice(LMVideoSize wanted) override;

    bool createCaptureSession(const std::function<void()>& onCreated) override;
    /// Stays true while the capture thread opens the camera again.
    bool isCaptureSessionCreated() const override;
    /// The camera's `AVFormatContext`.
    void* getNativeCaptureSession() const override;
    void startCaptureSession() override;
    void stopCaptureSession() override;
    /// What was asked for last, whether or not the capture thread has got to it.
    bool isRunning() const override;
    void destroyCaptureSession() override;

    bool setCaptureVideoSize(LMVideoSize size) override;
    /// Each size has one rate, so another rate means another size.
    bool setCaptureFrameRate(int fps) override;
    std::vector<QRVDeviceId> getCameraList() override;
    QRVDeviceId getSelectedCamera() override;
    LMPixelFormat getLastOutputPixelFormat() const override;

    ~FFmpegVideoCaptureNativeImpl() override;

    /// The format of all pictures; none for the camera's own. An open camera is opened again for it.
    virtual bool setForceOutputFixelFormat(LMPixelFormat format);
    virtual LMPixelFormat getOutputFixelFormat();

    void updateCameraDeviceInfoList();
    /// Selects the listed camera that was opened last, or else the first, in its largest mode.
    void setSelectedDefaultDevice();

protected:
    using Camera = std::shared_ptr<NativeCameraInfo>;
    using Param = std::shared_ptr<NativeCameraSupportParam>;
    using Session = std::shared_ptr<FFmpegCaptureSession>;
    /// These give an index, into the camera list or the camera's modes, or a negative number for none.
    using CameraFinder = std::function<int()>;
    using ParamFinder = std::function<int(const Camera&)>;

    /// What an open gives when it fails.
    enum OpenError : int {
        kOpenFailed = -1,
        kInputNotOpened = -2,
        kNoCamera = -4,
        kNoMode = -5,
        kNoRecord = -6,
        kRecordInUse = -7,
        kNoFormatContext = -8,
        kDecoderNotOpened = -9,
    };
    // What a read gives when it brings no picture.
    static constexpr int kReadFailed = -1;
    static constexpr int kNoPacketYet = -11;

    /// The limit on the FFmpeg call in progress, on the steady clock. It belongs to the thread that makes the call.
    struct IoDeadline {
        int64_t startMs = 0;
        int64_t budgetMs = 0;
        bool probing = false;
        bool expired = false;  ///< The call has been told to give up.
    };

    struct SelectionChange {
        Camera camera;
        Param param;
        bool alreadySelected = false;
    };

    // Lifecycle: ffmpegvideocaptureimpl.cpp
    int openFirstSession();
    bool refreshSelection();
    void finishOpen(const FFmpegCaptureSession& session);
    void stopMonitor();
    /// True when the camera is open again. When opening it fails, the session stays marked for another try; with no
    /// camera or no mode left to open, the session is left as it was.
    bool resetCaptureSession();
    bool reopenCamera();

    // Selection, under the session lock: ffmpegvideocaptureimpl_select.cpp
    /// Either finder may be empty. This one takes the lock itself, since it may have to end the session.
    bool selectDevice(const CameraFinder& findCamera, const ParamFinder& findParam);
    SelectionChange planSelection(const CameraFinder& findCamera, const ParamFinder& findParam);
    bool reopenWith(const SelectionChange& change);
    bool reopenInPlace(const SelectionChange& change);
    int findDeviceByCameraName(const std::string& name) const;
    int findDeviceByDeviceID(const QRVDeviceId& camera) const;
    int findDeviceByPosition(QRVVideoCameraPosition position) const;
    static Param getDefaultParam(const Camera& camera);
    Param autoSelectParamForDevice(const Camera& camera) const;
    // These take the lock.
    Camera getSelectedDevice() const;
    Param getSelectedDeviceParam() const;
    void setSelectedDevice(Camera camera);
    void setSelectedDeviceParam(Param param);
    void setSelectedDeviceParam(const NativeCameraSupportParam& param);

    // Opening, under the session lock: ffmpegvideocaptureimpl_open.cpp
    /// Fills the record, or a new one when there is none, from the selection.
    void write_ffmpeg_capture_session_obj();
    /// 0 or an `OpenError`, after which the record has to be released.
    int ffmpeg_create_capture_session(Session session);
    static void ffmpeg_release_capture_session(Session& session);
    int openInput(FFmpegCaptureSession& session);
    bool probeInput(FFmpegCaptureSession& session);
    bool prepareOutput(FFmpegCaptureSession& session);
    void armDeadline(int64_t budgetMs);
    /// What the camera input is opened with, for the record's mode and `sizeText`, that mode's size as text. The
    /// caller frees it.
    static AVDictionary* makeInputOptions(const FFmpegCaptureSession& session, const std::string& sizeText);
    /// `source` made to fit `target`, with its computed side a multiple of 16; never enlarged.
    static LMVideoSize GetScaleSize(const LMVideoSize& source, const LMVideoSize& target);
    /// None for the formats beyond BGRA.
    static LMPixelFormat PixelFormatAV2LM(int format);
    static AVPixelFormat PixelFormatLM2AV(LMPixelFormat format);
    static std::string ffmpeg_get_str_video_size(int width, int height);

    // The capture thread: ffmpegvideocaptureimpl_read.cpp
    void videoCaptureThread();
    QRV_VIDEO_DEVICE_RET readVideoFrame();
    /// Reads one packet and, when the record has an output buffer, puts its picture there.
    /// 0, `kReadFailed` or `kNoPacketYet`.
    int ffmpeg_capture_read_frame(Session session);
    int readPacket(FFmpegCaptureSession& session, AVPacket& packet);
    void discardBacklog(FFmpegCaptureSession& session);
    void widenRawDecoder(AVCodecContext& decoder, int packetSize);
    std::shared_ptr<QRVMemBuffer> nextFreeBlock();
    QRV_VIDEO_DEVICE_RET dropFrame(const Session& session);
    void deliver(QRVVideoCapture& owner, const FFmpegCaptureSession& session, std::shared_ptr<QRVMemBuffer> block);
    QRVVideoCapture* ownerWithDelegate() const;
    /// True on this camera's capture thread, which calls the owner, and through it the owner's delegate.
    bool onCaptureThread() const;
    bool needFrameDetailLog() const { return m_frame_detail_log; }
    void logFrameStep(int step) const;

    // The monitor and the gaps between frames: ffmpegvideocaptureimpl_monitor.cpp
    void videoMonitorThread();
    /// `quietChecks` counts the checks in a row that found no new frame.
    void judgeFrameFlow(FFmpegCaptureSession& session, int& quietChecks);
    void initRecentFrameLatencyList();
    /// 0 stands for now.
    void recordFrameLatency(uint64_t frameTimeMs);
    /// True while nearly all recent gaps are long.
    bool checkFrameLatency();

    /// How long the capture thread waits before it looks again for a camera that it could not open.
    static constexpr std::chrono::milliseconds kRetryPause{100};
    static constexpr int kStallThresholdMs = 2000;

    friend int ffmpeg_video_interrupt_callback(void* impl);

    IoDeadline m_io_deadline;
    std::thread m_capture_thread;
    std::thread m_monitor_thread;
    QRVThreadCtrlModule m_thread_ctrl;

    /// Serialises opening and closing, and guards the five fields after it.
    mutable std::recursive_mutex m_session_lock;
    std::vector<Camera> m_camera_list;
    Camera m_selected_device;
    Param m_selected_param;
    LMVideoSize m_requested_size;
    AVPixelFormat m_force_output_format = AV_PIX_FMT_NONE;

    /// Replaced under the session lock. Whoever works without that lock holds a reference of their own.
    QRVGuarded<Session> m_ffmpeg_capture_session;

    // These belong to whoever opens the camera, then to the capture thread.
    std::shared_ptr<QRVMemPoolHelp> m_mem_pool;
    std::vector<std::shared_ptr<QRVMemBuffer>> m_mem_buffers;
    int m_mem_buffer_index = 0;
    std::vector<int> m_recent_frame_latency;
    int m_latency_index = 0;
    const int m_latency_list_size = 5;
    bool m_frame_detail_log = false;
    bool m_codec_width_adjusted = false;

    std::atomic<AVPixelFormat> m_last_output_pixel_format{AV_PIX_FMT_YUV420P};
    /// The camera has gone on taking pictures while the thread was parked.
    std::atomic<bool> m_backlog_is_stale{false};

    // What the monitor goes by. Times are on the wall clock; 0 is none.
    std::atomic<uint64_t> m_last_frame_time{0};
    std::atomic<uint64_t> m_monitor_frame_time{0};
    std::atomic<int> m_read_fail_count{0};
    std::atomic<int> m_stall_threshold_ms{kStallThresholdMs};
    std::atomic<bool> m_monitor_stop{false};
    std::atomic<bool> m_input_open_returned{true};
    /// A reset holds a copy, and the monitor judges nothing while there is one.
    const std::shared_ptr<int> m_monitor_token = std::make_shared<int>(1);
};
