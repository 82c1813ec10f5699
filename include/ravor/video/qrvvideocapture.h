#pragma once

#include <ravor/export.h>
#include <ravor/video/lmvideoimagebuffer.h>
#include <ravor/video/qrvvideocapturenativeimpl.h>
#include <ravor/video/qrvvideoframecontext.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/// Receives a camera's pictures.
class RAVOR_API QRVVideoCaptureDelegate {
public:
    /// Runs on the capture thread, which reads the next picture only when this returns. The picture may be kept.
    /// The camera's setters and session operations can wait for that thread, so they must not be called from here;
    /// dropping the last reference to the camera object is fine.
    virtual void onNewVideoCaptureData(std::shared_ptr<LMVideoImageBuffer> picture,
                                       std::shared_ptr<QRVVideoFrameContext> context) = 0;
    virtual ~QRVVideoCaptureDelegate() = default;
};

/// Makes the implementation of a new camera object: a `QRVVideoCaptureNativeImpl*` from `new`, or null.
using QRVVideoCaptureImplFactory = void* (*)(QRVVideoCapture* owner);

/// The camera as the video engine sees it. It remembers the settings, leaves the device work to one
/// `QRVVideoCaptureNativeImpl` and hands each picture to its delegate. Every operation is thread-safe.
class RAVOR_API QRVVideoCapture : public QRVVideoCaptureInternalDelegate,
                                  public std::enable_shared_from_this<QRVVideoCapture> {
public:
    /// Opens no device. Without a factory, or when it gives null, the object has no cameras.
    static std::shared_ptr<QRVVideoCapture> init(QRVVideoCaptureImplFactory factory);

    void onDidOutputSample(std::shared_ptr<LMVideoImageBuffer> picture, void* context) override;
    /// Drops in five different seconds within ten take a third off a frame rate above 15. A cut that meets a change
    /// of camera, size or rate, or the end of the session, is given up.
    void onDidDropSample(std::shared_ptr<LMVideoImageBuffer> picture, void* context) override;
    /// Closes the session, if there is one.
    ~QRVVideoCapture() override;

    /// Uses the camera's size that comes closest; `getCaptureVideoSize` tells which.
    virtual void setCaptureVideoSize(LMVideoSize size);
    virtual bool setCameraPosition(QRVVideoCameraPosition position);
    /// Selects the camera with that `id`; false for an unknown one.
    virtual bool setCameraId(const QRVDeviceId& camera);
    /// Uses the camera's highest rate that is not above `fps`. False for a rate more than 2 outside its range.
    virtual bool setCaptureFrameRate(int fps);

    virtual LMVideoSize getCaptureVideoSize();
    virtual LMPixelFormat getLastOutputPixelFormat();
    virtual QRVVideoCameraPosition getCameraPosition();
    /// The selected camera, whether or not it was chosen through `setCameraId`.
    virtual QRVDeviceId getCameraId();
    virtual std::vector<QRVDeviceId> getCameraList();
    virtual int getCaptureFrameRate();

    /// Opens the selected camera, unless it is open.
    virtual bool CaptureSessionCreate();
    /// Opens it if need be and starts delivering; false when it cannot be opened.
    virtual bool CaptureSessionStart();
    /// Keeps the camera open. A picture that is on its way is still delivered.
    virtual void CaptureSessionStop();
    /// Closes the camera. No picture arrives after this has returned.
    virtual void CaptureSessionDestroy();
    /// True while the session is started. A change of camera that fails may or may not end it.
    bool CaptureSessionIsRunning() {
        std::lock_guard lock(mutex_);
        return native_ && native_->isRunning();
    }

    virtual void setBindingView(void* view);

    QRVGuarded<std::weak_ptr<QRVVideoCaptureDelegate>> delegate;

protected:
    QRVVideoCapture() = default;

    /// Installs the inert implementation.
    virtual void createNativeSelf();
    virtual void destoryNativeSelf();

private:
    /// Holds `mutex_` for a call that may join the capture thread, and says so to a frame-rate cut on that thread.
    class JoiningLock {
    public:
        explicit JoiningLock(QRVVideoCapture& capture);
        ~JoiningLock();
        JoiningLock(const JoiningLock&) = delete;
        JoiningLock& operator=(const JoiningLock&) = delete;

    private:
        QRVVideoCapture& capture_;
        std::lock_guard<std::recursive_mutex> lock_;
        const bool outer_;
    };

    /// True when this drop makes a run of them that is too dense.
    bool noteDropInSecond(int64_t second);
    /// For a cut on the capture thread: the lock, or none when a call that joins that thread holds it.
    std::unique_lock<std::recursive_mutex> lockForCut();
    /// Under the lock.
    bool applyFrameRate(int rate);

    std::unique_ptr<QRVVideoCaptureNativeImpl> native_;
    std::atomic<QRVVideoCameraPosition> position_{QRVVideoCameraPosition::Unspecified};
    QRVGuarded<QRVDeviceId> chosenCamera_;  ///< Through `setCameraId`.
    QRVGuarded<LMVideoSize> captureSize_;
    std::atomic<int> frameRate_{30};

    // Since the last start.
    std::atomic<int> outputCount_{0};
    std::atomic<int> dropCount_{0};
    std::mutex dropMutex_;
    std::vector<int64_t> dropSeconds_;

    /// Serialises configuration and session control. The path of a picture never takes it.
    std::recursive_mutex mutex_;
    /// Set while a `JoiningLock` holds `mutex_`.
    std::atomic<bool> joining_{false};
};
