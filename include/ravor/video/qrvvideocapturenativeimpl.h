#pragma once

#include <ravor/audio/qrvdeviceid.h>
#include <ravor/export.h>
#include <ravor/video/lmvideoformat.h>
#include <ravor/video/qrvvideocameraposition.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class LMVideoImageBuffer;
class QRVVideoCapture;

/// How an implementation reports pictures to its owner: from one thread, and under none of the owner's locks.
class RAVOR_API QRVVideoCaptureInternalDelegate {
public:
    /// `context` is the implementation's own business and may be null.
    virtual void onDidOutputSample(std::shared_ptr<LMVideoImageBuffer> picture, void* context) = 0;
    /// Frequent drops come back as a call of `setCaptureFrameRate`, on the same thread and before this returns.
    virtual void onDidDropSample(std::shared_ptr<LMVideoImageBuffer> picture, void* context) = 0;
    virtual ~QRVVideoCaptureInternalDelegate() = default;
};

/// A platform's camera, owned by one `QRVVideoCapture`. Every operation has an inert default, so this class itself is
/// a machine without cameras.
///
/// The owner calls the operations that change something one at a time, though not always from one thread. It may call
/// `getSupportedFrameRate`, `setBindingView`, `getCameraList`, `getSelectedCamera` and `getLastOutputPixelFormat` at
/// any time.
class RAVOR_API QRVVideoCaptureNativeImpl {
public:
    explicit QRVVideoCaptureNativeImpl(QRVVideoCapture* owner) : m_owner(owner) {}
    /// A copy shares the owner and the session handle.
    QRVVideoCaptureNativeImpl(const QRVVideoCaptureNativeImpl& other);
    QRVVideoCaptureNativeImpl& operator=(const QRVVideoCaptureNativeImpl& other);

    /// True when that camera is now the selected one. A session that exists changes over to it.
    virtual bool selectDevice(const QRVDeviceId& camera);
    virtual bool selectDevice(QRVVideoCameraPosition position);
    virtual std::vector<LMVideoSize> getDeviceOutputSizeList() const;
    /// In any order; the owner ignores duplicates and rates of 0 or less.
    virtual std::vector<int> getSupportedFrameRate() const;
    virtual QRVVideoCameraPosition getCameraPosition() const;
    /// The size the selected camera can deliver that comes closest to `wanted`.
    virtual LMVideoSize autoSelectSizeForDevice(LMVideoSize wanted);
    virtual void* getNativeDevice();
    /// A view of the host's for a platform's own preview; may be ignored.
    virtual void setBindingView(void* view);

    /// Opens the selected camera without delivering yet. `onCreated`, when it has a target, is called once the session
    /// exists, also when it did before.
    virtual bool createCaptureSession(const std::function<void()>& onCreated);
    virtual bool isCaptureSessionCreated() const;
    virtual void* getNativeCaptureSession() const;
    virtual void startCaptureSession();
    /// Stops delivering and keeps the session.
    virtual void stopCaptureSession();
    virtual bool isRunning() const;
    /// No picture arrives after this has returned.
    virtual void destroyCaptureSession();

    virtual bool setCaptureVideoSize(LMVideoSize size);
    virtual bool setCameraPosition(QRVVideoCameraPosition position);
    /// `fps` is one of `getSupportedFrameRate`.
    virtual bool setCaptureFrameRate(int fps);
    virtual std::vector<QRVDeviceId> getCameraList();
    virtual QRVDeviceId getSelectedCamera();
    virtual LMPixelFormat getLastOutputPixelFormat() const;

    /// A subclass closes its session in its own destructor, and starts no call of the owner from then on.
    virtual ~QRVVideoCaptureNativeImpl();

protected:
    std::atomic<QRVVideoCapture*> m_owner;
    /// The session of the default operations; null for none.
    void* m_native_session = nullptr;
};
