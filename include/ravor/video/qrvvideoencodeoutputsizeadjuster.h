#pragma once

#include <ravor/export.h>
#include <ravor/video/lmvideoformat.h>

#include <memory>

class QRVVideoEngine;

/// Decides at what size one outgoing stream is encoded. A host may install its own through
/// `QRVVideoEngine::setEncOutputSizeAdjstFac`. Its session calls it from several threads, but one call at a time.
class RAVOR_API QRVVideoEncodeOutputSizeAdjuster {
public:
    /// Stores the engine in `videoEngine`.
    virtual void setVideoEngine(std::shared_ptr<QRVVideoEngine> engine) = 0;
    virtual const LMVideoSize& getCurrSize() const = 0;
    /// The output size for a picture of that size at that many bit/s, which becomes the current size.
    virtual LMVideoSize calculateCurrSize(int width, int height, int bitrate, int cameraFrameRate,
                                          int targetFrameRate) = 0;
    /// Called when the stream could not follow the last calculation.
    virtual void setCurrSize(int width, int height) = 0;
    /// On for a thumbnail of a large picture and for an encoder that cannot keep up.
    virtual void setHalfSize(bool on) = 0;
    virtual void setAdjustByBitrate(bool on) = 0;
    virtual ~QRVVideoEncodeOutputSizeAdjuster() = default;

    /// Empty when no engine was set or it is gone.
    std::shared_ptr<const QRVVideoEngine> getVideoEngine() const { return videoEngine.lock(); }

protected:
    std::weak_ptr<QRVVideoEngine> videoEngine;
    LMVideoSize currSize;
};

using QRVVideoOutputSizeAdjusterFactory = std::shared_ptr<QRVVideoEncodeOutputSizeAdjuster> (*)(bool isThumb);
