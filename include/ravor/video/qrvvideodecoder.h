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

class QRVVideoDecoder;

/// Receives what a decoder produces: on a decoding thread, one call at a time, under none of the decoder's locks.
class RAVOR_API QRVVideoDecoderDelegate {
public:
    /// One picture with the context of the frame it came from. Its bytes stay as they are for as long as it is held.
    virtual void decodeOutput(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx) = 0;
    /// The pictures that follow have this codec and size.
    virtual void onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) = 0;
    /// Decoding cannot go on until an I-frame arrives.
    virtual void decodeFailedNeedIFrame() = 0;
    virtual ~QRVVideoDecoderDelegate() = default;
};

/// What stands behind a `QRVVideoDecoder`, where the operations are described. It may keep a pointer to its wrapper,
/// which is valid until `destroy` returns.
class RAVOR_API QRVVideoDecoderImpl {
public:
    virtual void decode(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx) = 0;
    virtual void invalidate() = 0;
    /// A stopped decoder drops every frame.
    virtual void setStopped(bool stopped) = 0;
    virtual bool isLastFrameDecoded() = 0;
    virtual std::string detailTimeCost() = 0;
    virtual int32_t lastAvgFrameTimeCost() = 0;
    virtual QRVPublicIndicator getCodecCostTimeMetrix() = 0;
    virtual VideoCodecSupport queryCodecSupport(VideoCodecCategory category) = 0;
    virtual VideoDecoderHardwareAcceleratedLevel isHardwareAccelerated() = 0;
    virtual ~QRVVideoDecoderImpl() = default;

    /// The wrapper's last call. An implementation whose tasks can outlive the wrapper overrides it to let them.
    virtual void destroy() { delete this; }
};

/// Returns a new `QRVVideoDecoderImpl*`, converted to that type before it is made untyped, or null.
using QRVVideoDecoderImplFactory = void* (*)(QRVVideoDecoder* decoder);

/// The decoder of one remote user's video: a delegate and the implementation that does the work.
/// Any thread may call it. Without an implementation it does nothing and answers as an idle decoder would.
class RAVOR_API QRVVideoDecoder {
public:
    static std::shared_ptr<QRVVideoDecoder> init();
    static std::shared_ptr<QRVVideoDecoder> init(QRVVideoDecoderImplFactory factory);

    QRVVideoDecoder(const QRVVideoDecoder&) = delete;
    QRVVideoDecoder& operator=(const QRVVideoDecoder&) = delete;
    /// Waits a few seconds at most for the work in hand. It may run inside a call to the delegate.
    ~QRVVideoDecoder();

    /// Queues one H.264 or HEVC frame, in start-code or length-prefixed form, and returns at once.
    /// Decoding begins at a frame whose context marks it as an I-frame; every frame before it is dropped and makes the
    /// delegate hear `decodeFailedNeedIFrame`.
    void decode(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx);
    /// Drops the open codec and every frame given until `resume`.
    void stop();
    void resume();
    /// Drops the open codec, so that the next I-frame builds a new one.
    void invalidate();

    /// False while the decoder is busy with the frames it was given.
    bool isLastFrameDecoded() const;
    /// The milliseconds a picture took on average in the last second, or -1.
    int32_t lastAvgFrameTimeCost() const;
    VideoCodecSupport queryCodecSupport(VideoCodecCategory category) const;
    VideoDecoderHardwareAcceleratedLevel isHardwareAccelerated() const;
    /// The milliseconds spent on converting or copying a picture, over the decoder's life.
    QRVPublicIndicator getCodecCostTimeMetrix() const;
    /// The last second's costs, for the log.
    std::string detailTimeCost() const;

    /// An owning reference: a delegate that owns the decoder clears it to break the cycle. Nothing is decoded without.
    QRVGuarded<std::shared_ptr<QRVVideoDecoderDelegate>> delegate;
    /// The sender, for log lines and the dump file's name.
    std::atomic<uint64_t> uid{0};

protected:
    QRVVideoDecoder() = default;
    explicit QRVVideoDecoder(QRVVideoDecoderImplFactory factory);

private:
    QRVVideoDecoderImpl* const impl = nullptr;
};
