#pragma once

#include <ravor/video/qrvvideoencodeoutputsizeadjuster.h>

/// The SDK's own size rule: a height by bit rate, with hysteresis, and on request no more than half the picture.
class DefVideoOutputSizeAdjuster : public QRVVideoEncodeOutputSizeAdjuster {
public:
    void setVideoEngine(std::shared_ptr<QRVVideoEngine> engine) override { videoEngine = engine; }
    const LMVideoSize& getCurrSize() const override { return currSize; }
    LMVideoSize calculateCurrSize(int width, int height, int bitrate, int cameraFrameRate,
                                  int targetFrameRate) override;
    void setCurrSize(int width, int height) override { currSize = {width, height}; }
    void setHalfSize(bool on) override { halfSize = on; }
    void setAdjustByBitrate(bool on) override { adjustByBitrate = on; }

private:
    LMVideoSize sizeForBitrate(LMVideoSize picture, int bitrate) const;
    LMVideoSize limitToHalf(LMVideoSize picture, LMVideoSize size) const;

    bool halfSize = false;
    bool adjustByBitrate = true;
};
