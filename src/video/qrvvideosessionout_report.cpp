// The sending session's measurements: logged each second, acted on when the encoder is slow, reported at the end.

#include <ravor/video/qrvvideoengine.h>
#include <ravor/video/qrvvideosessionout.h>

#include <limits>

#include "callquality/qrvcallquality.h"
#include "utils/chance.h"
#include "utils/logformat.h"
#include "video/lmcodecmetrix.h"
#include "video/videosize.h"

namespace {

/// A single bad second is acted on only once in so many times, which filters out short stalls.
constexpr uint32_t kSlowSecondsPerReaction = 5;
constexpr double kHealthyOutputShare = 0.8;

/// Encoded frames per picture given. Not a number when there were neither, so that every comparison fails.
double outputShare(int in, int out) {
    if (in != 0) return static_cast<double>(out) / in;
    return out > 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
}

bool isTooSlow(int in, int out, bool gpuLoadHigh) {
    const double share = outputShare(in, out);
    return share < 0.4 || (in == 15 && out <= 10) || (share < 0.85 && gpuLoadHigh);
}

}  // namespace

void QRVVideoSessionOut::reportInterval() {
    QRV_TRACE("video from me %lld %s camera: %d, encode in: %d, out: %d, skip:%d, bitrate:%d. size:%s. %s\n",
              lld(uid()), streamName(), metrix->captureFrameRate.lastValue.load(), metrix->inFrameRate.lastValue.load(),
              metrix->outFrameRate.lastValue.load(), metrix->skipFrameRate.lastValue.load(),
              metrix->bitRate.lastValue.load(), video::formatText(lastVideoFormat.load()).c_str(),
              encoder.load()->detailTimeCost().c_str());
    if (metrix->captureFrameRate.lastValue != 0) updateHalfSizeHint();
}

void QRVVideoSessionOut::updateHalfSizeHint() {
    std::lock_guard lock(adjusterLock);
    if (!outputSizeAdjuster) return;

    const int in = metrix->inFrameRate.lastValue;
    const int out = metrix->outFrameRate.lastValue;
    const auto engine = outputSizeAdjuster->getVideoEngine();
    const bool gpuLoadHigh = engine && engine->isGpuLoadHigh();
    const bool isSmall = video::area(outputSizeAdjuster->getCurrSize()) <= video::area(video::k360p);

    if (!halfSizeHint) {
        if (!isTooSlow(in, out, gpuLoadHigh)) return;
        if (!oneIn(kSlowSecondsPerReaction) && !gpuLoadHigh) return;
        halfSizeHint = true;
        if (isThumb && isSmall) return;
        outputSizeAdjuster->setHalfSize(true);
        QRV_TRACE("set half size hint to encoder %lld %s as encoder is too slow. gpuloadhigh:%d", lld(uid()),
                  streamName(), gpuLoadHigh);
    } else if (outputShare(in, out) > kHealthyOutputShare && engine && !gpuLoadHigh && !isThumb && isSmall) {
        halfSizeHint = false;
        outputSizeAdjuster->setHalfSize(false);
        QRV_TRACE("Set half size hint to false as encoder %lld %s works well", lld(uid()), streamName());
    }
}

void QRVVideoSessionOut::reportHistory() const {
    using video::historyText;
    if (metrix->captureFrameRate.historyCount() == 0) return;
    QRV_TRACE("video of me %lld %s encode history (min,max,avg,median): camera: %s; in : %s; out : %s; bitrate: %s;",
              lld(uid()), streamName(), historyText(metrix->captureFrameRate).c_str(),
              historyText(metrix->inFrameRate).c_str(), historyText(metrix->outFrameRate).c_str(),
              historyText(metrix->bitRate).c_str());

    if (!callQuality || metrix->outFrameRate.historyCount() == 0 || metrix->bitRate.historyCount() == 0) return;
    callQuality->setVideoOutputStats(QRVPublicIndicator::of(metrix->outFrameRate.history),
                                     QRVPublicIndicator::of(metrix->bitRate.history, video::kBitsPerReportedKilobit),
                                     isThumb != 0);
    callQuality->setVideoEncodeCostTime(encoder.load()->getCodecCostTimeMetrix(), isThumb != 0);
}
