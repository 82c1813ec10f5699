#pragma once

#include <ravor/audio/qrvaudiotypes.h>
#include <ravor/export.h>
#include <ravor/video/qrvvideocapture.h>
#include <ravor/video/qrvvideodecoder.h>
#include <ravor/video/qrvvideodelegates.h>
#include <ravor/video/qrvvideoencodeoutputsizeadjuster.h>
#include <ravor/video/qrvvideoencoder.h>
#include <ravor/video/qrvvideotypes.h>
#include <vuder/dispatch.h>
#include <vuder/guarded.h>
#include <vuder/transportsession.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>

class QRVAudioEngine;
class QRVCallQuality;
class QRVVideoSessionIn;
class QRVVideoSessionOut;

/// The video hub of one SDK instance. It owns the camera, the two sending sessions (main stream and thumbnail) and one
/// receiving session for each remote user, and stands between them, the call's transport session and the host.
///
///     camera -> engine -> sending sessions -> encoders -> engine -> transport
///     transport -> engine -> receiving session -> render queue -> decoder -> engine -> main queue
///
/// Every operation may be called from any thread. Settings outlive calls. The sessions hold the engine, so `Stop` must
/// come before the last reference goes.
class RAVOR_API QRVVideoEngine : public QRVTransportSessionVideoDelegate,
                                 public QRVVideoCaptureDelegate,
                                 public QRVVideoSessionOutDelegate,
                                 public QRVVideoSessionInDelegate,
                                 public std::enable_shared_from_this<QRVVideoEngine> {
public:
    static std::shared_ptr<QRVVideoEngine> init();

    // What the transport session tells the engine.

    void didReceiveVideoData(std::shared_ptr<QRVTransportSession> session, shared_const_buffer data,
                             shared_const_buffer context, short seqid, int64_t from) override;
    void askForIFrameFrom(std::shared_ptr<QRVTransportSession> session, int64_t requester, bool isThumb,
                          std::shared_ptr<LMVideoDecoderCapacity> capacity) override;
    /// True when a living view is registered for the user. The position is not written.
    bool requestUIInfoViewPos(std::shared_ptr<QRVTransportSession> session, int* x, int* y, int* width, int* height,
                              int64_t uid) override;
    /// Resets the decoders of those users, if their video has stopped arriving.
    void notifyNotSeenInUI(const int64_t* uids, unsigned count) override;
    void stopAcceptVideoForLowBandwidth(std::shared_ptr<QRVTransportSession> session, bool stopped) override;
    void memberUIOfMeInfoChanged(std::shared_ptr<QRVTransportSession> session, int64_t uid,
                                 std::shared_ptr<LMMemberUIOfMeInfo> info) override;

    ~QRVVideoEngine() override;

    // The call.

    /// Empty outside a call.
    virtual std::shared_ptr<QRVTransportSession> getTransportSession();
    /// Also makes the engine that session's video delegate.
    virtual void setTransportSession(std::shared_ptr<QRVTransportSession> session);
    virtual QRVParticipants getActiveParticipants();
    /// Only these users' video is accepted; the sessions of the others end. Ignored unless the engine runs.
    virtual void setActiveParticipants(QRVParticipants participants);
    virtual void setNetQuality(std::shared_ptr<QRVCallQuality> quality);

    // Lifecycle. These and the camera's switches wait for one another.

    /// Opens the camera, whose pictures then go to the delegate. False when it cannot; the next call tries again.
    virtual bool StartPreview();
    /// Begins to send and receive on the transport session; false without one. Also false when the camera cannot be
    /// opened, but then remote video is shown all the same and `Stop` is still needed.
    virtual bool Start();
    /// Ends call and preview, releases the camera and the transport session, and counts the camera as on again.
    virtual void Stop();

    // Settings. The getters answer from the camera or the main stream while there is one.

    virtual QRVVideoCameraPosition getCameraPosition();
    virtual void setCameraPosition(QRVVideoCameraPosition position);
    /// The main stream's bit/s. In a call the transport's suggestion soon replaces what is set.
    virtual unsigned int getVideoAverageBitrate();
    virtual void setVideoAverageBitrate(unsigned int bitsPerSecond);
    virtual int getVideoFramerate();
    virtual void setVideoFramerate(int framesPerSecond);
    virtual QRVCallVideoPreset getVideoPreset();
    virtual void setVideoPreset(QRVCallVideoPreset preset);
    virtual void setVideoPreferredMode(QRVCallVideoPreferredMode mode);
    /// 0x0 for no bound. The reference must not be read while another thread sets the size.
    virtual const LMVideoSize& getMaxVideoSize();
    /// Bounds the capture size from the next preset or preview on. False for an empty size, and for 1080p or more on
    /// a machine that is too slow for it, which gets 720p.
    virtual bool SetMaxVideoSize(const LMVideoSize& size);
    virtual VideoCodecCategory getVideoCodecCategory();
    /// Always stored for the next call; true only when a running main stream took it.
    virtual bool setVideoCodecCategory(VideoCodecCategory category);
    /// The most bit/s that the transport may suggest. The default of 500000 keeps a 16:9 call at 640x360.
    virtual unsigned int getVideoMaxAvergeBitrate();
    virtual bool setVideoMaxAvergeBitrate(unsigned int bitsPerSecond);

    // The camera.

    virtual int isCameraOn();
    /// Off closes the device; remote video goes on. False when the camera cannot be started, and it then stays off.
    virtual bool setCameraOn(int on);
    /// False before the first preview and when the device is refused.
    virtual bool setCameraId(const QRVDeviceId& id);

    /// The source of the sequence numbers by which pictures are matched to sound.
    virtual void setAudioEngine(std::shared_ptr<QRVAudioEngine> engine);
    /// The camera object; empty before `StartPreview` and after `Stop`.
    virtual std::shared_ptr<QRVVideoCapture> getDevice();

    /// The view is held weakly. A user's first view stays until it is unregistered.
    virtual void registerGLView(std::shared_ptr<QRVGLView> view, int64_t uid);
    virtual void unRegisterGLView(std::shared_ptr<QRVGLView> view, int64_t uid);
    virtual QRVVideoOrientation getCurrentDeviceOrientation();

    // Where cameras, codecs and size adjusters come from, from the next one that is made on.

    void setCaptureImplFac(QRVVideoCaptureImplFactory factory) { captureImplFactory = factory; }
    void setEncoderImplFac(QRVVideoEncoderImplFactory factory) { encoderImplFactory = factory; }
    void setDecoderImplFac(QRVVideoDecoderImplFactory factory) { decoderImplFactory = factory; }
    void setEncOutputSizeAdjstFac(QRVVideoOutputSizeAdjusterFactory factory) { outputSizeAdjusterFactory = factory; }

    // The machine's abilities and load.

    /// Finds out, once in a process, whether H.264 is encoded in hardware. With `full` it asks again, and about every
    /// codec. It can take seconds.
    void preCheckVideoAbilities(bool full);
    /// What the last full check found this machine able to decode.
    std::shared_ptr<LMVideoDecoderCapacity> makeDecoderCapacity();
    bool isGpuLoadHigh() const { return gpuLoadHigh; }

    // What the camera and the sessions tell the engine.

    void onNewVideoCaptureData(std::shared_ptr<LMVideoImageBuffer> image,
                               std::shared_ptr<QRVVideoFrameContext> ctx) override;
    void outputVideoData(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx, short frameSeq,
                         int isThumb) override;
    void receiveVideoFrame(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx,
                           uint64_t uid) override;
    void askForIFrame(int64_t uid) override;

    /// An owning reference, which the engine never clears.
    QRVGuarded<std::shared_ptr<QRVVideoEngineDelegate>> delegate;
    /// Only a multiparty call has a thumbnail stream.
    std::atomic<QRVCallMode> callType{QRVCallMode::OneToOne};

protected:
    QRVVideoEngine();

    // The application's state, for a subclass that is told of it. The argument is not used.

    virtual void handleEnterBackground(void* notification);
    virtual void handleEnterForeground(void* notification);
    virtual void handleResignActive(void* notification);
    virtual void handleBecameActive(void* notification);
    virtual void handleRotation(void* notification);

    /// One look at the decoders' and the processor's load, on the main queue. It repeats while the engine runs.
    virtual void checkGpuLoad();

    /// Set by a subclass when a system call took the camera away; `handleBecameActive` then resumes.
    static int m_hasSystemCallInterrupted;

private:
    using SessionOut = std::shared_ptr<QRVVideoSessionOut>;
    using SessionIn = std::shared_ptr<QRVVideoSessionIn>;

    std::shared_ptr<QRVVideoCapture> createCamera();
    void releaseCamera();
    bool turnCameraOn();
    void turnCameraOff();
    void setCapturing(bool started);

    void beginCall(QRVTransportSession& transport);
    SessionOut createSessionOut(bool isThumb, int64_t ownUid);
    /// Calls `action` with the main and then the thumbnail session, each if it exists.
    template <typename Action>
    void forEachSessionOut(Action action) {
        for (const SessionOut& session : {mainSessionOut.load(), thumbSessionOut.load()})
            if (session) action(*session);
    }
    void prepareEncoders();
    std::shared_ptr<QRVCallQuality> qualityOfCurrentCall() const;

    std::shared_ptr<QRVVideoDecoder> createDecoder() const;
    std::map<int64_t, SessionIn> copySessionIns();
    SessionIn findSessionIn(int64_t uid);
    SessionIn findOrCreateSessionIn(int64_t uid);
    void dropSessionInsExcept(const QRVParticipantMap& staying);

    bool thinsOutPicture();
    void postPreview(const std::shared_ptr<LMVideoImageBuffer>& image, const QRVVideoFrameContext& ctx);
    void sendPicture(const QRVTransportSession& transport, const std::shared_ptr<LMVideoImageBuffer>& image,
                     const std::shared_ptr<QRVVideoFrameContext>& ctx);
    bool sendsThumbnail() const;

    void scheduleLoadCheck();
    void updateGpuLoad();

    /// Serialises whatever starts or stops the camera or the call. No camera, codec or transport thread takes it.
    std::recursive_mutex lifecycleLock;
    std::atomic<int> running{0};
    std::atomic<int> previewRunning{0};
    std::atomic<int> inBackground{0};
    /// Whether the camera should deliver pictures, and whether it was started to do so.
    std::atomic<int> cameraEnabled{1};
    bool capturing = false;
    /// Ready once the previous camera object has closed its device.
    std::future<void> cameraReleased;

    QRVGuarded<std::shared_ptr<QRVTransportSession>> transportSession;
    QRVGuarded<QRVParticipants> activeParticipants;
    QRVGuarded<std::shared_ptr<QRVVideoCapture>> videoCapture;
    QRVGuarded<SessionOut> mainSessionOut;
    QRVGuarded<SessionOut> thumbSessionOut;
    QRVGuarded<std::shared_ptr<QRVAudioEngine>> audioEngine;
    QRVGuarded<std::shared_ptr<QRVCallQuality>> callQuality;
    const QRVDispatch::Queue engineQueue;

    std::recursive_mutex sessionInsLock;
    std::map<int64_t, SessionIn> sessionIns;

    std::mutex glViewsLock;
    std::map<int64_t, std::weak_ptr<QRVGLView>> glViews;

    std::atomic<QRVVideoCameraPosition> cameraPosition{QRVVideoCameraPosition::Front};
    std::mutex maxVideoSizeLock;
    LMVideoSize maxVideoSize;
    std::atomic<unsigned int> videoAverageBitrate{500'000};
    std::atomic<unsigned int> videoMaxAverageBitrate{500'000};
    std::atomic<VideoCodecCategory> videoCodecCategory{VideoCodecCategory::Auto};
    std::atomic<int> videoFramerate{30};
    std::atomic<QRVCallVideoPreset> videoPreset{QRVCallVideoPreset::Size1920x1080};
    std::atomic<QRVVideoOrientation> deviceOrientation{QRVVideoOrientation::Unknown};

    std::atomic<QRVVideoCaptureImplFactory> captureImplFactory{nullptr};
    std::atomic<QRVVideoEncoderImplFactory> encoderImplFactory{nullptr};
    std::atomic<QRVVideoDecoderImplFactory> decoderImplFactory{nullptr};
    std::atomic<QRVVideoOutputSizeAdjusterFactory> outputSizeAdjusterFactory{nullptr};

    QRVGuarded<QRVDispatch::Timer> loadCheckTimer;
    std::atomic<bool> gpuLoadHigh{false};
    int64_t lastGpuHighTime = 0;

    std::atomic<unsigned int> capturedFrameCount{0};
    /// Pictures that wait on the main queue.
    std::atomic<int> previewsInFlight{0};
    std::atomic<int> remoteFramesInFlight{0};
};
