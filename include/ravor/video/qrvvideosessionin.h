#pragma once

#include <ravor/export.h>
#include <ravor/video/qrvvideodecoder.h>
#include <ravor/video/qrvvideodelegates.h>
#include <ravor/video/qrvvideorenderdelegate.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>

class LMCodecMetrix;
class QRVAudioEngine;
class QRVCallQuality;
class QRVVideoRender;

/// One remote user's video. Frames wait, still encoded, in a render queue that releases them in step with that
/// user's audio; each is then decoded and its picture goes to the delegate.
///
/// Every operation may be called from any thread. Decoder and render queue hold the session, so
/// `handleEnterBackground` must come before the last reference goes.
class RAVOR_API QRVVideoSessionIn : public QRVVideoDecoderDelegate,
                                    public QRVVideoRenderDelegate,
                                    public std::enable_shared_from_this<QRVVideoSessionIn> {
public:
    /// Without an audio engine there is no lip sync, and without `callQuality` nothing is reported.
    static std::shared_ptr<QRVVideoSessionIn> initWithFrom(uint64_t uid, std::shared_ptr<QRVVideoDecoder> decoder,
                                                           std::shared_ptr<QRVAudioEngine> audioEngine,
                                                           std::shared_ptr<QRVCallQuality> callQuality);

    void decodeOutput(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx) override;
    void onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) override;
    void decodeFailedNeedIFrame() override;
    /// Reports the stream's statistics.
    ~QRVVideoSessionIn() override;

    /// For a user who is not being watched: frees the codec, provided that no frame has come for over a second.
    virtual void invalidDecoder();
    /// In percent, where 100 is a decoder that just keeps up; -1 while nothing is decoded.
    virtual int getDecodeLoad() const;

    void readyToRenderVideoFrame(std::shared_ptr<QRVRenderFrame> frame) override;
    bool isLastFrameDecoded() const override;
    void reportSkipFrameNumber(int count) override;
    void renderNeedsIFrame() override;

    /// Queues a frame without copying its bytes. `ctx` must not be empty.
    void processReceiveVideoData(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx, uint16_t seqid,
                                 uint64_t from);

    /// Stops decoding. Frames that still come are queued and slowly thrown away.
    void handleEnterBackground();
    void handleEnterForeground();

    const int64_t uid;
    /// An owning reference, which the session never clears.
    QRVGuarded<std::shared_ptr<QRVVideoSessionInDelegate>> delegate;

protected:
    QRVVideoSessionIn(uint64_t uid, std::shared_ptr<QRVVideoDecoder> decoder);

private:
    void countAsDecoding();
    /// False when it was not counted.
    bool countAsIdle();
    void resetDecoder();
    void reportInterval() const;
    void reportHistory() const;

    std::shared_ptr<QRVCallQuality> callQuality;
    std::shared_ptr<QRVVideoRender> render;
    const std::shared_ptr<QRVVideoDecoder> decoder;
    const std::shared_ptr<LMCodecMetrix> metrix;
    QRVGuarded<std::shared_ptr<QRVVideoFormat>> videoFormat;

    std::atomic<int64_t> lastReceiveTime{0};     ///< Server time; 0 when nothing came since the last reset.
    std::atomic<int64_t> invalidDecoderTime{0};  ///< Local time of the last reset.
    std::atomic<bool> counted{false};            ///< In `gVideoDecoderCount`.
};
