/*
 * Stands in for the real codecs with ones whose answers the tests can predict and steer. The
 * engine gets them through `factory`, and each answers its owner's delegate within the call that
 * brings the picture or frame. The switches and counters are static, so a test reaches them
 * without holding a codec, and they are shared by all instances. `reset` puts the switches back
 * between tests, but leaves `objects` alone because it follows the living instances.
 */
#pragma once

#include <ravor/callquality/qrvpublicindicator.h>
#include <ravor/video/qrvvideodecoder.h>
#include <ravor/video/qrvvideoencoder.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "video/scriptedcamera.h"

/// An encoder that answers each picture at once, on the caller's thread, with its output height as the frame's size.
class ScriptedEncoder : public QRVVideoEncoderImpl {
public:
    /// While false, no encoder becomes ready.
    static inline std::atomic<bool> canOpen{true};
    /// While true, pictures are swallowed.
    static inline std::atomic<bool> stalled{false};
    // Raised by the constructor and lowered by the destructor, so a test can wait for sessions to
    // be really gone.
    static inline std::atomic<int> objects{0};
    static inline std::atomic<VideoCodecSupport> support{VideoCodecSupport::SoftwareOnly};

    static void* factory(QRVVideoEncoder* owner) {
        // A `void*` keeps only the address, so the pointer is converted to the interface type
        // first; the receiver can then cast it back to that same type.
        return static_cast<QRVVideoEncoderImpl*>(new ScriptedEncoder(owner));
    }

    static void reset() {
        canOpen = true;
        stalled = false;
        support = VideoCodecSupport::SoftwareOnly;
    }

    explicit ScriptedEncoder(QRVVideoEncoder* owner) : owner_(owner) { ++objects; }
    ~ScriptedEncoder() override { --objects; }

    void encode(std::shared_ptr<LMVideoImageBuffer>, std::shared_ptr<QRVVideoFrameContext> ctx) override {
        // The delegate is loaded once, so the check and the call below concern the same object
        // even if another thread replaces it meanwhile.
        const auto delegate = owner_->delegate.load();
        if (!delegate || stopped_ || stalled) return;
        // This comes after the early return, so a swallowed picture does not use up a requested
        // I-frame. The exchange clears the request for the pictures that follow.
        if (needsIFrame_.exchange(false)) ctx->setFlag(QRVVideoFrameContext::IFrame);
        // The size tells the tests which stream a frame belongs to: 720 bytes for a 1280x720
        // output, 360 for 640x360.
        delegate->encodeOutput(shared_const_buffer(static_cast<size_t>(height_)), ctx, 0, 0);
    }
    void prepareEncodeContext(LMPixelFormat, const LMVideoSize& size) override { height_ = size.height; }
    bool setOutputSize(LMVideoSize size) override {
        height_ = size.height;
        return true;
    }
    bool isReady() override { return canOpen; }
    void forceIFrame() override { needsIFrame_ = true; }
    void invalidEncodeConfig() override { needsIFrame_ = true; }
    void setStopped(bool stopped) override { stopped_ = stopped; }
    // Flushing silences the encoder until `setStopped(false)` is called.
    void flush(int32_t, int32_t) override { stopped_ = true; }
    VideoCodecSupport queryCodecSupport(VideoCodecCategory) override { return support; }

    bool setMaxBitRate(uint32_t) override { return true; }
    void setAverageBitRate(uint32_t) override {}
    void setExpectedFrameRate(uint32_t) override {}
    void setGopSize(int32_t) override {}
    VideoCodecCategory getVideoCodecCategory() override { return VideoCodecCategory::Auto; }
    bool setVideoCodecCategory(VideoCodecCategory) override { return true; }
    QRVPublicIndicator getCodecCostTimeMetrix() override { return {}; }
    bool isHardwareAccelerated() override { return false; }
    std::string detailTimeCost() override { return {}; }
    int32_t pendingFrameCnt() override { return 0; }
    bool setVideoContentType(VideoContentType) override { return true; }
    VideoContentType getVideoContentType() override { return VideoContentType::Default; }

private:
    // Not owned: the owner has to outlive this object, as `encode` reads its delegate.
    QRVVideoEncoder* const owner_;
    std::atomic<int> height_{0};
    std::atomic<bool> stopped_{false};
    // Starts as true, so the first frame that a new encoder puts out is an I-frame.
    std::atomic<bool> needsIFrame_{true};
};

/// A decoder that answers each frame at once with a small picture, and fails on an empty one.
class ScriptedDecoder : public QRVVideoDecoderImpl {
public:
    static inline std::atomic<bool> busy{false};
    static inline std::atomic<int> costMs{-1};
    static inline std::atomic<int> objects{0};
    /// Counted when the picture has been delivered.
    static inline std::atomic<int> decoded{0};
    // Meant for comparing addresses only, since nothing here keeps the bytes alive.
    static inline std::atomic<const uint8_t*> lastBytes{nullptr};

    static void* factory(QRVVideoDecoder* owner) {
        return static_cast<QRVVideoDecoderImpl*>(new ScriptedDecoder(owner));
    }

    static void reset() {
        busy = false;
        costMs = -1;
        decoded = 0;
        lastBytes = nullptr;
    }

    explicit ScriptedDecoder(QRVVideoDecoder* owner) : owner_(owner) { ++objects; }
    ~ScriptedDecoder() override { --objects; }

    void decode(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx) override {
        lastBytes = data.data();
        const auto delegate = owner_->delegate.load();
        // Without a delegate the frame is not counted in `decoded`, though `lastBytes` has already
        // been set.
        if (!delegate) return;
        if (data.empty())
            delegate->decodeFailedNeedIFrame();
        else
            delegate->decodeOutput(std::make_shared<TestPicture>(LMVideoSize(16, 16)), ctx);
        // A failed frame counts too. Counting last means that a test that sees the number knows
        // that the delegate's call has returned.
        ++decoded;
    }
    bool isLastFrameDecoded() override { return !busy; }
    int32_t lastAvgFrameTimeCost() override { return costMs; }
    VideoCodecSupport queryCodecSupport(VideoCodecCategory category) override {
        return category <= VideoCodecCategory::HEVC ? VideoCodecSupport::HardwareAndSoftware
                                                    : VideoCodecSupport::NotSupported;
    }

    void invalidate() override {}
    void setStopped(bool) override {}
    std::string detailTimeCost() override { return {}; }
    QRVPublicIndicator getCodecCostTimeMetrix() override { return {}; }
    VideoDecoderHardwareAcceleratedLevel isHardwareAccelerated() override { return {}; }

private:
    QRVVideoDecoder* const owner_;
};
