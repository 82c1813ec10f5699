#pragma once

#include <ravor/export.h>
#include <ravor/video/qrvvideodelegates.h>
#include <ravor/video/qrvvideoencodeoutputsizeadjuster.h>
#include <ravor/video/qrvvideoencoder.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class LMCodecMetrix;
class QRVAudioEngine;
class QRVCallQuality;

/// One outgoing video stream. From the bit rate that the transport suggests it chooses a frame rate and a size, feeds
/// its encoder, and numbers the encoded frames for its delegate.
///
/// A new size does not reconfigure the running encoder: a second one is opened beside it and takes over with its
/// first frame, so the stream never waits for a codec to open.
///
/// Pictures come from one thread at a time; everything else may be called from any. The encoder holds the session, so
/// `handleEnterBackground` must come before the last reference goes.
class RAVOR_API QRVVideoSessionOut : public QRVVideoEncoderDelegate,
                                     public std::enable_shared_from_this<QRVVideoSessionOut> {
public:
    /// `factory` makes every encoder of the stream; it may be null.
    static std::shared_ptr<QRVVideoSessionOut> init(QRVVideoEncoderImplFactory factory);

    void encodeOutput(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx, int64_t pts,
                      int64_t dts) override;
    void onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) override;
    /// Reports the stream's statistics.
    ~QRVVideoSessionOut() override;

    /// Drops the picture or queues it for the encoder, which then owns `ctx`. Never waits for an encoder.
    virtual void processNewVideoCaptureData(std::shared_ptr<LMVideoImageBuffer> image,
                                            std::shared_ptr<QRVVideoFrameContext> ctx);
    /// True while an encoder for that size is being opened.
    virtual bool isSwitchingOutputSizeTo(const LMVideoSize& size);
    /// True when the stream has the new size or is on its way to it; false when it is too early for another change.
    virtual bool startSwitchOutputSizeTo(const LMVideoSize& from, const LMVideoSize& to, LMPixelFormat format);

    /// Names the encoder after its user and after `isThumb`, which must be set by now.
    void setUid(uint64_t uid);
    void SetAudioEngine(std::shared_ptr<QRVAudioEngine> engine);
    /// Without one the encoder keeps its size.
    void setOutputSizeAdjuster(std::shared_ptr<QRVVideoEncodeOutputSizeAdjuster> adjuster);

    // Settings of the current encoder. Bit rates are in bit/s.

    void setAverageBitrate(unsigned int bitsPerSecond);
    unsigned int getAverageBitrate() const;
    bool setMaxBitRate(unsigned int bitsPerSecond);
    /// The rate at which pictures arrive.
    void setFramerate(unsigned int framesPerSecond);
    int getCameraFrameRate() const { return cameraFrameRate; }
    bool setVideoCodecCategory(VideoCodecCategory category);
    VideoCodecCategory getVideoCodecCategory() const;
    bool setVideoContentType(VideoContentType type);
    VideoContentType getVideoContentType() const;
    void forceIFrame();
    /// Opens the codec ahead of pictures of that format and size. A stream that already has an output size keeps it.
    void prepareEncoder(LMPixelFormat format, const LMVideoSize& size);
    std::shared_ptr<const QRVVideoEncoder> getEncoder() const { return encoder.load(); }
    /// Has no effect.
    void setDimLimited(bool /*limited*/) {}

    /// The last second's output as a multiple of the average bit rate that was asked for; -1 when there was none.
    float bitrateOverflowRate() const;

    /// Stops the encoder and any switch that is being prepared.
    void handleEnterBackground();
    /// Resumes, with an I-frame.
    void handleEnterForeground();

    /// An owning reference. Frames are dropped while there is none.
    QRVGuarded<std::shared_ptr<QRVVideoSessionOutDelegate>> delegate;

    // Written before each picture, on its thread.
    int suggestedBitrate = 0;  ///< In kbit/s.
    int repairRateJump = 0;
    int callType = 1;  ///< A `QRVCallMode`.

    // Written once, before the first picture.
    int isThumb = 0;
    std::shared_ptr<QRVCallQuality> callQuality;

protected:
    explicit QRVVideoSessionOut(QRVVideoEncoderImplFactory factory);

private:
    friend class TmpVideoEncoderDelegate;
    using Encoder = std::shared_ptr<QRVVideoEncoder>;
    struct Switch;

    const char* streamName() const { return isThumb ? "thumb" : "main"; }
    int64_t uid() const;
    int suggestedBitsPerSecond() const;
    Encoder createEncoder() const;

    bool chooseFrameRate();
    bool isTurnToEncode();
    void followSuggestedBitrate();
    void adjustOutputSize(LMVideoImageBuffer& image);

    void reportInterval();
    void updateHalfSizeHint();
    void reportHistory() const;

    bool isPreviousSwitchDone(const LMVideoSize& from) const;
    Encoder createSuccessor() const;
    void runSwitch(const Switch& request);
    bool isStillWanted(const Switch& request);
    Encoder switchIn(const Switch& request);
    bool takeOver(QRVVideoEncoder& successor, int64_t firstCaptureTimeMs);

    const QRVVideoEncoderImplFactory encoderImplFactory;
    const std::shared_ptr<LMCodecMetrix> metrix;
    QRVGuarded<Encoder> encoder;
    QRVGuarded<std::shared_ptr<QRVAudioEngine>> audioEngine;
    QRVGuarded<std::shared_ptr<QRVVideoFormat>> lastVideoFormat;

    std::atomic<int> cameraFrameRate{30};
    int targetFrameRate = 30;
    int frameCounter = 0;  ///< Pictures since the last one that was encoded.
    /// The encoder cannot keep up.
    std::atomic<bool> halfSizeHint{false};

    /// Held from numbering a frame until it is delivered, since two encoders deliver during a switch.
    std::mutex outputLock;
    uint16_t frameSeq;
    /// The capture time of the frame with which the current encoder took over.
    std::atomic<int64_t> handOverCaptureTimeMs{0};

    /// Taken before `switchLock`.
    std::mutex adjusterLock;
    std::shared_ptr<QRVVideoEncodeOutputSizeAdjuster> outputSizeAdjuster;

    /// Guards the rest, and every change of `encoder` or of an encoder's delegate to this session.
    std::recursive_mutex switchLock;
    Encoder switchingEncoder;
    LMVideoSize switchTargetSize;
    int64_t lastSwitchTime = 0;  ///< When the stream last grew.
};
