#pragma once

#include <ravor/export.h>
#include <ravor/video/qrvvideoframecontext.h>
#include <vuder/buffer.h>

#include <cstdint>
#include <memory>

/// A received frame, still encoded, that waits for its turn.
struct QRVRenderFrame {
    shared_const_buffer data;
    std::shared_ptr<QRVVideoFrameContext> context;
    uint16_t seqid = 0;
};

/// How a render queue reaches the session that owns it. Never called under the queue's lock.
class RAVOR_API QRVVideoRenderDelegate {
public:
    virtual ~QRVVideoRenderDelegate() = default;

    /// The frame's turn has come: decode it.
    virtual void readyToRenderVideoFrame(std::shared_ptr<QRVRenderFrame> frame) = 0;
    /// The next frame is released only when this is true.
    virtual bool isLastFrameDecoded() const = 0;
    /// That many frames were dropped.
    virtual void reportSkipFrameNumber(int count) = 0;
    /// The queue overflowed, and takes no more frames until an I-frame comes.
    virtual void renderNeedsIFrame() {}
};
