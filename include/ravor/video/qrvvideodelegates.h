#pragma once

#include <ravor/export.h>
#include <ravor/video/lmvideoimagebuffer.h>
#include <ravor/video/qrvvideoframecontext.h>
#include <vuder/buffer.h>

#include <cstdint>
#include <memory>

/// What the video engine has for the host. Called on the main queue only.
/// A picture may be kept for as long as it is needed; its pixels do not change.
class RAVOR_API QRVVideoEngineDelegate {
public:
    /// A remote user's picture whose time to be shown has come.
    virtual void onRemoteVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image,
                                         std::shared_ptr<QRVVideoFrameContext> ctx, int64_t uid) = 0;
    /// A picture of the own camera, in a call or before one.
    virtual void onLocalVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image,
                                        std::shared_ptr<QRVVideoFrameContext> ctx) = 0;
    /// True when remote video has stopped to leave room for the audio, false when it comes again.
    virtual void onLowBandwidth(bool low) = 0;
    virtual ~QRVVideoEngineDelegate() = default;
};

/// Takes a sending session's encoded frames: on an encoder's thread, one at a time, in the order of `frameSeq`.
class RAVOR_API QRVVideoSessionOutDelegate {
public:
    virtual void outputVideoData(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx, short frameSeq,
                                 int isThumb) = 0;
    virtual ~QRVVideoSessionOutDelegate() = default;
};

/// Takes a receiving session's pictures and requests, on a decoding thread or the transport's.
class RAVOR_API QRVVideoSessionInDelegate {
public:
    virtual void receiveVideoFrame(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx,
                                   uint64_t uid) = 0;
    /// Nothing of that user's video can be decoded until he sends an I-frame.
    virtual void askForIFrame(int64_t uid) = 0;
    virtual ~QRVVideoSessionInDelegate() = default;
};
