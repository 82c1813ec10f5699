#include "video/ratecontrol.h"

#include <vuder/log.h>

#include <algorithm>

namespace video {
namespace {

constexpr int kNarrowLinkBitrate = 500;
constexpr int kHeavyRepairRate = 30;
constexpr int kThumbPauseRepairRate = 60;
constexpr float kSevereExcess = 2.0f;
/// The least that an encoder is ever asked for.
constexpr int kLowestBitrate = 24;

/// The traffic, repairs included, for each unit of payload.
double repairFactor(const LinkFeedback& link) {
    return 1.0 + link.repairRate * 1.0 / (100 - link.repairRate);
}

/// What a stream would put on the link even at the lowest bit rate.
double leastTraffic(const LinkFeedback& link, float overflow) {
    return static_cast<double>(kLowestBitrate * overflow) * repairFactor(link);
}

float withoutExcess(int bitrate, const LinkFeedback& link) {
    return static_cast<float>(bitrate) / link.exceeded;
}

SendPlan halveThumb(const LinkFeedback& link, float overflow) {
    const int main = static_cast<int>(withoutExcess(link.mainBitrate, link) / repairFactor(link));
    const int thumb = static_cast<int>(withoutExcess(link.thumbBitrate, link) / overflow / repairFactor(link));
    QRV_LOG_ONE_IN(15, QRVLog::Trace,
                   "(1/15) Thumb video real send to high, thumb video half. realAndPermitRatio:%f, permit bitrate:%d, "
                   "repair:%d. bitrate:%d, bitrate toset:%d; thumb bitrate overflow:%f.thumb bitrate:%d, thumb bitrate "
                   "toset:%d",
                   link.exceeded, link.permittedBitrate, link.repairRate, link.mainBitrate, main, overflow,
                   link.thumbBitrate, thumb);
    return {std::min(main, link.mainBitrate), std::min(thumb, link.thumbBitrate), Share::All, Share::Half};
}

SendPlan pauseThumb(const LinkFeedback& link, float overflow) {
    const int repairDivisor = (link.repairRate + 105) / 100;  // 1, and 2 from 95 % on.
    const int main =
        static_cast<int>(withoutExcess(link.mainBitrate, link) / overflow / static_cast<float>(repairDivisor));
    QRV_LOG_ONE_IN(15, QRVLog::Trace,
                   "(1/15) realAndPermitRatio %f too high or thumb video real send to high, thumb video pause. permit "
                   "bitrate:%d, repair:%d, bitrate overflow:%f. bitrate:%d, bitrate toset:%d",
                   link.exceeded, link.permittedBitrate, link.repairRate, overflow, link.mainBitrate, main);
    return {std::min(main, link.mainBitrate), link.thumbBitrate, Share::All, Share::None};
}

SendPlan halveMain(const LinkFeedback& link, float overflow) {
    const int main = static_cast<int>(withoutExcess(link.mainBitrate, link) / overflow / repairFactor(link));
    QRV_LOG_ONE_IN(15, QRVLog::Trace,
                   "(1/15) realAndPermitRatio %f too high or main video real send to high,main video half and thumb "
                   "video pause. permit bitrate:%d, repair:%d, bitrate overflow:%f. bitrate:%d, bitrate toset:%d",
                   link.exceeded, link.permittedBitrate, link.repairRate, overflow, link.mainBitrate, main);
    return {std::min(main, link.mainBitrate), link.thumbBitrate, Share::Half, Share::None};
}

SendPlan planUnderRepair(const LinkFeedback& link, const EncoderOverflow& overflow) {
    const float thumbOverflow = std::max(overflow.thumb, 1.0f);
    const float mainOverflow = std::max(overflow.main, 1.0f);
    const bool severe = link.exceeded >= kSevereExcess;

    const bool thumbMustPause = link.repairRate >= kThumbPauseRepairRate || !overflow.hasThumb || severe ||
                                leastTraffic(link, thumbOverflow) / 100.0 > link.permittedBitrate * 0.6;
    if (!thumbMustPause) return halveThumb(link, thumbOverflow);

    const bool mainMustThin = severe || leastTraffic(link, mainOverflow) > link.permittedBitrate * 0.8;
    return mainMustThin ? halveMain(link, mainOverflow) : pauseThumb(link, mainOverflow);
}

}  // namespace

SendPlan planSending(const LinkFeedback& link, const EncoderOverflow& overflow) {
    if (!(link.exceeded > 1.0f)) return {link.mainBitrate, link.thumbBitrate};
    if (link.permittedBitrate <= kNarrowLinkBitrate && link.repairRate > kHeavyRepairRate)
        return planUnderRepair(link, overflow);
    return {static_cast<int>(withoutExcess(link.mainBitrate, link)),
            static_cast<int>(withoutExcess(link.thumbBitrate, link))};
}

LadderRung frameRateLadder(int bitrate, bool multiparty) {
    if (bitrate < 10) return {kLowestBitrate, 2};
    if (bitrate <= 20) return {kLowestBitrate, 3};
    if (bitrate < 40) return {40, 5};
    if (bitrate < 60) return {bitrate, 7};
    if (bitrate < 100) return {bitrate, 10};
    if (bitrate < 160) return {bitrate, multiparty ? 15 : 10};
    if (bitrate < 240) return {bitrate, 15};
    return {bitrate, 30};
}

int capForRepairJump(int frameRate, int repairRateJump) {
    if (repairRateJump > 40) return std::min(frameRate, 10);
    if (repairRateJump > 20) return std::min(frameRate, 15);
    return frameRate;
}

}  // namespace video
