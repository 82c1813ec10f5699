#pragma once

#include <ravor/callquality/qrvpublicindicator.h>
#include <ravor/export.h>
#include <ravor/video/lmvideoimagebuffer.h>
#include <ravor/video/qrvvideocodectypes.h>
#include <ravor/video/qrvvideoframecontext.h>
#include <vuder/buffer.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QRVVideoEncoder;

/// Receives what an encoder produces, on the encoder's own thread and under none of its locks.
class RAVOR_API QRVVideoEncoderDelegate {
public:
    /// One encoded frame with the context of the picture it came from; the times are in milliseconds.
    virtual void encodeOutput(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx, int64_t pts,
                              int64_t dts) = 0;
    /// The encoder was opened for a new codec or size.
    virtual void onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) = 0;
    virtual ~QRVVideoEncoderDelegate() = default;
};

/// What stands behind a `QRVVideoEncoder`, where the operations are described. It may keep a pointer to its wrapper,
/// which is valid until `destroy` returns.
class RAVOR_API QRVVideoEncoderImpl {
public:
    virtual bool setOutputSize(LMVideoSize size) = 0;
    virtual bool setMaxBitRate(uint32_t bitsPerSecond) = 0;
    virtual void setAverageBitRate(uint32_t bitsPerSecond) = 0;
    virtual void setExpectedFrameRate(uint32_t framesPerSecond) = 0;
    virtual void setGopSize(int32_t frames) = 0;
    virtual VideoCodecCategory getVideoCodecCategory() = 0;
    virtual bool setVideoCodecCategory(VideoCodecCategory category) = 0;
    virtual QRVPublicIndicator getCodecCostTimeMetrix() = 0;
    virtual void encode(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx) = 0;
    virtual void forceIFrame() = 0;
    /// Drops the open codec, so that the next picture opens a new one.
    virtual void invalidEncodeConfig() = 0;
    /// A stopped encoder drops every picture.
    virtual void setStopped(bool stopped) = 0;
    virtual VideoCodecSupport queryCodecSupport(VideoCodecCategory category) = 0;
    virtual bool isHardwareAccelerated() = 0;
    virtual void prepareEncodeContext(LMPixelFormat format, const LMVideoSize& size) = 0;
    virtual std::string detailTimeCost() = 0;
    virtual int32_t pendingFrameCnt() = 0;
    virtual void flush(int32_t intervalMs, int32_t maxFrames) = 0;
    virtual bool isReady() = 0;
    virtual bool setVideoContentType(VideoContentType type) = 0;
    virtual VideoContentType getVideoContentType() = 0;
    virtual ~QRVVideoEncoderImpl() = default;

    /// The wrapper's last call. An implementation whose tasks can outlive the wrapper overrides it to let them.
    virtual void destroy() { delete this; }
};

/// Returns a new `QRVVideoEncoderImpl*`, converted to that type before it is made untyped, or null.
using QRVVideoEncoderImplFactory = void* (*)(QRVVideoEncoder* encoder);

/// The encoder of one outgoing stream: a few settings, a delegate, and the implementation that does the work.
/// Any thread may call it. Without an implementation it does nothing and answers false, -1, 0 or an empty value.
class RAVOR_API QRVVideoEncoder {
public:
    static std::shared_ptr<QRVVideoEncoder> init();
    static std::shared_ptr<QRVVideoEncoder> init(QRVVideoEncoderImplFactory factory);

    QRVVideoEncoder(const QRVVideoEncoder&) = delete;
    QRVVideoEncoder& operator=(const QRVVideoEncoder&) = delete;
    /// Waits a few seconds at most for the work in hand. It may run inside a call to the delegate.
    ~QRVVideoEncoder();

    /// Queues a picture and returns at once; an encoder that has fallen behind drops it.
    void encode(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx);

    /// False for a size that cannot be encoded.
    bool setOutputSize(const LMVideoSize& size);
    bool setMaxBitRate(uint32_t bitsPerSecond);
    void setAverageBitRate(uint32_t bitsPerSecond);
    uint32_t getAverageBitRate() const { return averageBitRate; }
    /// Also resets the frame-rate hint to this rate.
    void setExpectedFrameRate(uint32_t framesPerSecond);
    /// The rate at which pictures really arrive, for which a software encoder corrects its bit rate.
    void setActualFilteredInFrameRateHint(uint32_t framesPerSecond) { actualFilteredInFrameRateHint = framesPerSecond; }
    uint32_t getActualFilteredInFrameRateHint() const { return actualFilteredInFrameRateHint; }
    void setGopSize(int32_t frames);
    int32_t getGopSize() const { return gopSize; }
    bool setVideoCodecCategory(VideoCodecCategory category);
    VideoCodecCategory getVideoCodecCategory() const;
    bool setVideoContentType(VideoContentType type);
    VideoContentType getVideoContentType() const;

    /// Opens the codec ahead of the first picture; `isReady` tells when it is done.
    void prepareEncodeContext(LMPixelFormat format, const LMVideoSize& size);
    bool isReady() const;
    void forceIFrame();
    /// Stops the encoder and delivers the frames it holds back, `intervalMs` apart and `maxFrames` at most (-1: all).
    /// Blocks until that is done.
    void flush(int32_t intervalMs, int32_t maxFrames);
    /// How many pictures have gone in whose frames have not come out.
    int32_t pendingFrameCnt() const;

    VideoCodecSupport queryCodecSupport(VideoCodecCategory category) const;
    bool isHardwareAccelerated() const;
    /// The milliseconds spent on converting or copying a picture, over the encoder's life.
    QRVPublicIndicator getCodecCostTimeMetrix() const;
    /// The last second's costs, for the log.
    std::string detailTimeCost() const;

    void handleEnterBackground();
    /// Resumes with a fresh codec, whose first frame is an I-frame.
    void handleEnterForeground();

    /// An owning reference: a delegate that owns the encoder clears it to break the cycle.
    QRVGuarded<std::shared_ptr<QRVVideoEncoderDelegate>> delegate;
    /// The stream's owner and kind, for thread names and log lines.
    std::atomic<uint64_t> uid{0};
    std::atomic<bool> isThumb{true};

protected:
    QRVVideoEncoder() = default;
    explicit QRVVideoEncoder(QRVVideoEncoderImplFactory factory);

private:
    std::atomic<uint32_t> averageBitRate{0};
    std::atomic<uint32_t> expectedFrameRate{30};
    std::atomic<uint32_t> actualFilteredInFrameRateHint{30};
    std::atomic<int32_t> gopSize{30};
    QRVVideoEncoderImpl* const impl = nullptr;
};
