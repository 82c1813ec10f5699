/*
 * Turns one sample of link figures into a quality score from 0 to 100. The score starts at 100 and
 * each impairment takes a percentage of what is left, so penalties multiply rather than add up. A
 * 0 is kept for no network or nothing received; any other link scores at least 1.
 */
#include <ravor/call/qrvcallstatus.h>
#include <vuder/log.h>
#include <vuder/networkstate.h>

#include <algorithm>

namespace {

constexpr int64_t kPerfect = 100;
constexpr int64_t kMostLossPenalty = 99;
constexpr int64_t kMostDelayPenalty = 50;
constexpr int kUnnoticedRttMs = 100;
constexpr int kRttMsPerPercent = 20;
constexpr int kUnnoticedBufferLoss = 5;
/// Below this the link's own figures have said enough, and the jitter buffer's loss would count them twice.
constexpr int kScoreThatHidesBufferLoss = 40;

/// In kbit/s: `enough` costs nothing, above `tight` it costs a fifth, and below it the score follows the bandwidth.
struct BandwidthRule {
    int enough;
    int tight;
    // Between `cap` and `tight` the score stays flat: a downlink of 300 gives 100 * 200 / 500 =
    // 40, just as 200 does, while 100 gives 20.
    int cap;
    int scale;
};
constexpr BandwidthRule kDownlink{.enough = 800, .tight = 400, .cap = 200, .scale = 500};
constexpr BandwidthRule kUplink{.enough = 500, .tight = 240, .cap = 100, .scale = 300};

int64_t penalised(int64_t score, int64_t percent, int64_t most) {
    // The clamp keeps a negative percentage from raising the score. Division truncates: 15 percent
    // off 90 leaves 76.
    return (100 - std::clamp<int64_t>(percent, 0, most)) * score / 100;
}

int64_t limitedBy(int64_t score, int bandwidth, const BandwidthRule& rule) {
    // A bandwidth of zero or less costs nothing.
    if (bandwidth <= 0 || bandwidth >= rule.enough) return score;
    if (bandwidth > rule.tight) return score * 4 / 5;
    return score * std::min(rule.cap, bandwidth) / rule.scale;
}

int32_t scoreOf(const QRVCallStatus& status) {
    if (status.networkReachable == QRVCallStatus::NothingReceived) return 0;

    // Loss on the downlink counts double, so 10 percent leaves 80 and 50 percent already reaches
    // the cap. The 64-bit factor widens the product before it can overflow.
    int64_t score = penalised(kPerfect, int64_t{2} * status.lossRateDown, kMostLossPenalty);
    score = penalised(score, status.lossRateUp, kMostLossPenalty);
    score = penalised(score, int64_t{5} * status.jitterCount, kMostDelayPenalty);
    // The penalty starts with a step: 100 ms is free, 120 ms costs 6 percent, and the cap of 50 is
    // reached at 1000 ms.
    if (status.avgRTT > kUnnoticedRttMs) score = penalised(score, status.avgRTT / kRttMsPerPercent, kMostDelayPenalty);
    score = limitedBy(score, status.bandwidthDown, kDownlink);
    score = limitedBy(score, status.bandwidthUp, kUplink);
    if (score > kScoreThatHidesBufferLoss && status.jitterBufferLoss > kUnnoticedBufferLoss) {
        score = penalised(score, int64_t{2} * status.jitterBufferLoss, kMostDelayPenalty);
    }
    // A perfect score drops to 40 here, and one of 20 to 0, which the floor below lifts to 1.
    if (status.networkReachable == QRVCallStatus::ReceiveWarning) score = score / 2 - 10;
    return static_cast<int32_t>(std::max<int64_t>(score, 1));
}

}  // namespace

int32_t QRVCallStatus::getNetworkQuality() const {
    // The network state is asked for anew rather than taken from the sample, so the same status
    // may score differently later.
    if (networkReachable == Unreachable || !QRVNetworkState().isReachable()) return 0;

    const int32_t score = scoreOf(*this);
    QRV_TRACE("net quality: %d. loss:%d,%d, jitter:%d, RTT:%d, bandwidth:%d,%d. jitterBufferLoss:%d. net reachable:%d",
              score, lossRateDown, lossRateUp, jitterCount, avgRTT, bandwidthDown, bandwidthUp, jitterBufferLoss,
              networkReachable);
    return score;
}
