// What the session tells its worker of the engines' settings, and what it publishes of the worker's measurements.

#include <vuder/clock.h>

#include <cmath>

#include "client/media/session.h"

namespace vuder::media {
namespace {

constexpr Duration kRepeatQuestionInterval = 1s;
// Counted from the creation of the session until the relay is first heard, so a new session is
// reachable for its first three seconds.
constexpr Duration kUnreachableAfter = 3s;
constexpr Duration kMeanMemory = 10s;
constexpr Duration kJitterStep = 10ms;

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

// Called with every update of the worker, but the audio delegate is asked only when the interval
// has passed; in between, its last answers are returned again.
Endpoint::Settings Session::settings(TimePoint now) {
    if (now >= nextRepeatQuestionAt_) {
        nextRepeatQuestionAt_ = now + kRepeatQuestionInterval;
        askForAudioRepeats();
    }
    const auto capacity = decoderCapacity.load();
    return {.videoLimitKbps = softLimitKbps_,
            .totalLimitKbps = static_cast<double>(upperLimitKbps_),
            .receivesVideo = videoDelegate.load() != nullptr,
            .audioRepeats = audioRepeats_,
            .decoderCapacity = capacity ? std::optional(*capacity) : std::nullopt};
}

void Session::askForAudioRepeats() {
    // Starting afresh drops the wish for a talker from whom nothing was heard since the last
    // question.
    audioRepeats_.clear();
    for (const int64_t talker : std::exchange(talkers_, {})) {
        const auto engine = audioDelegate.load();
        const int repeat = engine ? engine->requestJitterBufferAudioRepeatFactorOf(shared_from_this(), talker) : 0;
        // A factor of zero or less leaves the talker out. The upper bound is applied before
        // narrowing to a byte, where 300 would turn into 44.
        if (repeat > 0) audioRepeats_[talker] = static_cast<uint8_t>(std::min(repeat, kMaxAudioRepeat));
    }
}

void Session::onRelayHeard(TimePoint now) {
    // Two clocks are kept: this one decides `networkReachable`, while the server time below is
    // what `SilenceMetrix` compares.
    lastHeard_ = now;
    figures.lastReceiveTimestamp = static_cast<uint64_t>(serverTimeMs());
}

void Session::publish(const Endpoint::Status& status, const Traffic& in, const Traffic& out, TimePoint now) {
    figures.suggestedAudioBitrate = status.audioKbps;
    figures.suggestedBitrate = status.video.mainKbps;
    figures.suggestedThumbBitrate = status.video.thumbnailKbps;
    figures.maxPermitBitrate = rounded(status.permittedKbps);
    // A ratio, not a percentage: 900 sent of 1000 permitted gives 0.9.
    figures.maxPermitBitrateExceeded = static_cast<float>(status.sentKbps / status.permittedKbps);

    figures.avgRTT = status.up.rttMs;
    figures.avgRTTDown = status.down.rttMs;
    figures.bandwidthUp = status.up.capacityKbps;
    figures.bandwidthDown = status.down.capacityKbps;
    figures.lossRateUp = status.up.lossPercent;
    figures.lossRateDown = status.down.lossPercent;
    // Whole steps of 10 ms, so a jitter of 35 ms counts as 3.
    figures.jitterCount = static_cast<int>(status.jitter / kJitterStep);
    figures.networkReachable = now - lastHeard_ <= kUnreachableAfter;

    // Until the session is older than the means' memory, they are the plain means of its life.
    const Duration memory = std::clamp<Duration>(now - createdAt_, 1ms, kMeanMemory);
    // Each sample weighs as much as the time it covers. With 100 ms between calls, that is 0.05 at
    // an age of 2 s and 0.01 from 10 s on. The lower bound of `memory` avoids a division by zero,
    // and the cap of 1 keeps a long pause from overshooting the sample.
    const double weight = std::min(inSeconds(now - std::exchange(lastPublished_, now)) / inSeconds(memory), 1.0);
    meanLossDown_ += (status.down.lossPercent - meanLossDown_) * weight;
    meanRepairRate_ += (status.repairPercent - meanRepairRate_) * weight;
    figures.averageLossRateDown = rounded(meanLossDown_);
    figures.repairRate = status.repairPercent;
    // How far the present rate lies above its mean, which already includes it: from a mean of 2
    // and a weight of 0.01, a rate of 12 moves the mean to 2.1 and gives a jump of 10. A rate
    // below the mean gives 0.
    figures.repairRateJump = std::max(status.repairPercent - rounded(meanRepairRate_), 0);

    figures.trafficIn = rounded(kbpsOf(in.lastSecondBytes, 1s));
    figures.trafficOut = rounded(kbpsOf(out.lastSecondBytes, 1s));
    record(trafficIn_, in, now);
    record(trafficOut_, out, now);
}

// Dividing by at least one second keeps an early burst from being inflated: 5000 bytes after half
// a second average 5000, not 10000. Including the average in the maximum ensures that it never
// exceeds it.
void Session::record(QRVGuarded<TrafficStatistics>& statistics, const Traffic& traffic, TimePoint now) {
    const double seconds = std::max(inSeconds(now - createdAt_), 1.0);
    const auto average = static_cast<int64_t>(static_cast<double>(traffic.totalBytes) / seconds);
    const int64_t max = std::max({statistics.load().max, static_cast<int64_t>(traffic.lastSecondBytes), average});
    statistics = {average, max, traffic.totalBytes};
}

void Session::TrafficStatistics::copyTo(int64_t& averageOut, int64_t& maxOut, int64_t& totalOut) const {
    averageOut = average;
    maxOut = max;
    totalOut = total;
}

void Session::statisticsTrafficInBytes(int64_t& average, int64_t& max, int64_t& total) const {
    // A single load supplies all three figures, so they belong to the same publication.
    trafficIn_.load().copyTo(average, max, total);
}

void Session::statisticsTrafficOutBytes(int64_t& average, int64_t& max, int64_t& total) const {
    trafficOut_.load().copyTo(average, max, total);
}

}  // namespace vuder::media
