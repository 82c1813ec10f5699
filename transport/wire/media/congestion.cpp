#include "wire/media/congestion.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vuder::media {
namespace {

constexpr double kMinKbps = 32;
constexpr double kMaxKbps = 50000;

// A round spans several reports and is judged by its fastest datagram, so neither jitter nor a process that was not
// scheduled for a moment looks like a queue.
constexpr Duration kRoundLength = 200ms;
constexpr int kReportsPerRound = 3;
/// An empty queue is the shortest trip of this many rounds, which follows a change of route and the clocks' drift.
constexpr size_t kBaseRounds = 30;
constexpr Duration kStandingQueue = 20ms;
constexpr Duration kLongQueue = 60ms;
constexpr Duration kQueueGrowth = 10ms;

/// A queue that grows by this much from each report to the next cannot wait for the end of a round.
constexpr Duration kSteepRise = 15ms;
constexpr int kSteepRisesToBrake = 2;
constexpr Duration kBrakeTime = 600ms;
constexpr Duration kWaryTime = 3s;

/// The share of the proven capacity to go on with, and the least while a long queue drains.
constexpr double kBackOff = 0.88;
constexpr double kDeepestBackOff = 0.6;
constexpr Duration kQueueDrainTime = 2s;
constexpr Duration kCertainQueue = 120ms;
constexpr double kUncertainCutShare = 0.75;

constexpr int kLossSampleSize = 60;
constexpr int kMinLossSampleSize = 15;
constexpr Duration kLossSampleTime = 1s;
constexpr double kLossTolerance = 0.06;
constexpr double kLossDeviations = 1.5;
constexpr double kMaxNaturalLoss = 0.33;
constexpr double kNaturalLossDecay = 0.05;

constexpr double kInUseShare = 0.65;
/// Factors per second: before the path has shown a limit, around that limit, and away from it.
constexpr double kStartGrowth = 2.5;
constexpr double kCarefulGrowth = 1.06;
constexpr double kRecoveryGrowth = 1.4;
/// Around the limit, as shares of it. Encoders leave some of the estimate unused, so it reaches further up than down.
constexpr double kNearLimitFrom = 0.8;
constexpr double kNearLimitTo = 1.25;

constexpr Duration kCutPacingTime = 1s;
constexpr Duration kProbeRest = 5s;
constexpr double kWaryPacing = 1.2;
constexpr double kCalmPacing = 2.5;
constexpr double kMaxCatchUpKbps = 40000;

/// Whether sending less has left the loss as it was. A moderate loss may have been a bad moment of a lower one.
bool lossPersists(double before, double after) {
    constexpr double kModerateLoss = 0.2;
    constexpr double kNoticeableLoss = 0.015;
    return after <= kMaxNaturalLoss && after > (before < kModerateLoss ? kNoticeableLoss : before / 2);
}

using Feedback = CongestionController::Feedback;

Duration between(const Feedback& from, const Feedback& to) {
    return 1us * static_cast<int32_t>(to.reportedAtUs - from.reportedAtUs);
}

double deliveredKbps(const Feedback& from, const Feedback& to) {
    return kbpsOf(to.receivedBytes - from.receivedBytes, between(from, to));
}

}  // namespace

void CongestionController::guess(double kbps) {
    if (!cut_) estimateKbps_ = kbps;
}

double CongestionController::targetKbps() const {
    return ceilingKbps_ > 0 ? std::min(estimateKbps_, ceilingKbps_) : estimateKbps_;
}

double CongestionController::pacingKbps(double catchUpKbps, TimePoint now) const {
    if (now < brakeUntil_) return 0;
    if (sinceCut(now) < kCutPacingTime || trial_) return targetKbps();
    // A burst above a known limit would only wait at the bottleneck, in front of the audio.
    const bool limitKnown = cut_ && estimateKbps_ < cut_->deliveredKbps * kCalmPacing;
    if (limitKnown || standingQueue_ || now < waryUntil_) return targetKbps() * kWaryPacing;
    const double kbps = std::max(targetKbps() * kCalmPacing, std::min(catchUpKbps, kMaxCatchUpKbps));
    return ceilingKbps_ > 0 ? std::min(kbps, ceilingKbps_ * kWaryPacing) : kbps;
}

bool CongestionController::probing(TimePoint now) const {
    const double wanted = std::min({demandKbps_, ceilingKbps_ > 0 ? ceilingKbps_ : kMaxKbps, kMaxKbps});
    return estimateKbps_ < wanted && sinceCut(now) > kProbeRest && now >= brakeUntil_;
}

bool CongestionController::congestedAt(TimePoint sentAt) const {
    return standingQueue_ || sentAt < brakeUntil_ || (cut_ && !trial_ && sentAt < cut_->at);
}

void CongestionController::onFeedback(const Feedback& feedback, TimePoint now) {
    watchForCollapse(feedback, now);
    if (round_) {
        round_->minTransit = std::min(feedback.transit, round_->minTransit.value_or(feedback.transit));
        const Duration length = between(round_->first, feedback);
        if (++round_->reports < kReportsPerRound || length < kRoundLength) return;

        const double sentKbps = kbpsOf(static_cast<double>(sentBytes_ - round_->sentBytes), now - round_->start);
        steadyKbps_ = std::min(std::exchange(sentKbps_, sentKbps), sentKbps);
        deliveredKbps_ = deliveredKbps(round_->first, feedback);
        judgeDelay(queueOf(*round_->minTransit), feedback, length, now);
    }
    round_ = Round{now, feedback, sentBytes_};
}

/// When a path shrinks to a fraction, its buffer overflows within a round and takes the audio with it. Video is
/// therefore held back at the first signs, until a round has measured what is left of the path.
void CongestionController::watchForCollapse(const Feedback& feedback, TimePoint now) {
    const Feedback previous = std::exchange(last_, feedback);
    steepRises_ = feedback.transit - previous.transit > kSteepRise ? steepRises_ + 1 : 0;
    if (steepRises_ == 1) beforeRise_ = previous;
    if (recentTransits_.empty()) return;

    const Duration queue = feedback.transit - std::ranges::min(recentTransits_);
    if (queue < kLongQueue + feedback.jitter) brakeUntil_ = std::min(brakeUntil_, now);
    if (queue < kLongQueue + feedback.jitter || steepRises_ < kSteepRisesToBrake || now < nextCutAt_) return;

    // Braking again and again would keep every round from seeing the queue, so the rise itself has to serve as one.
    if (now >= brakeUntil_ && now < waryUntil_) {
        deliveredKbps_ = deliveredKbps(beforeRise_, feedback);
        cutForQueue(queue, feedback.rtt, now);
    }
    brakeUntil_ = now + kBrakeTime;
    waryUntil_ = now + kWaryTime;
}

Duration CongestionController::queueOf(Duration minTransit) {
    recentTransits_.push_back(minTransit);
    if (recentTransits_.size() > kBaseRounds) recentTransits_.pop_front();
    return minTransit - std::ranges::min(recentTransits_);
}

void CongestionController::judgeDelay(Duration queue, const Feedback& feedback, Duration length, TimePoint now) {
    if (queue < kStandingQueue + feedback.jitter) {
        standingQueue_.reset();
        // The queue has drained, so the deeper back-off has done its work.
        if (cut_ && !std::exchange(cut_->recovered, true) && !trial_)
            estimateKbps_ = std::max(estimateKbps_, std::min(cut_->deliveredKbps * kBackOff, kMaxKbps));
        if (!trial_) grow(length);
        return;
    }

    // A delay that jumps and then stays may be a longer route. Only on a busy path is it safe to act on the jump.
    const bool full = standingQueue_ ? queue > *standingQueue_ + kQueueGrowth + feedback.jitter / 2
                                     : queue > kLongQueue + feedback.jitter && inUse();
    if (now < nextCutAt_) {
        standingQueue_ = queue;
    } else if (full || now < brakeUntil_) {
        standingQueue_ = queue;
        cutForQueue(queue, feedback.rtt, now);
    } else {
        standingQueue_ = std::min(queue, standingQueue_.value_or(queue));
    }
}

void CongestionController::onSettled(TimePoint sentAt, bool arrived, TimePoint now) {
    if (sentAt < lossSample_.start) return;
    ++lossSample_.settled;
    if (!arrived) ++lossSample_.lost;

    const bool longEnough = sentAt - lossSample_.start >= kLossSampleTime;
    if (lossSample_.settled < (longEnough ? kMinLossSampleSize : kLossSampleSize)) return;
    if (sentAt - lossSample_.start < kRoundLength) return;
    const LossSample sample = std::exchange(lossSample_, {sentAt});
    judgeLoss(static_cast<double>(sample.lost) / sample.settled, sample.settled, now);
}

void CongestionController::judgeLoss(double loss, int count, TimePoint now) {
    const auto trial = std::exchange(trial_, std::nullopt);
    if (trial && lossPersists(trial->loss, loss) && !standingQueue_) {
        naturalLoss_ = std::min((loss + trial->loss) / 2, kMaxNaturalLoss);
        estimateKbps_ = trial->estimateKbps;
        cut_ = trial->cut;
        return;
    }

    const double expected = naturalLoss_ + kLossTolerance;
    const double chance = kLossDeviations * std::sqrt(expected * (1 - expected) / count);
    if (loss <= expected + chance) {
        lossSuspected_ = false;
        if (loss < naturalLoss_) naturalLoss_ += (loss - naturalLoss_) * kNaturalLossDecay;
        return;
    }
    // Random loss has its bad moments, but rarely two in a row.
    if (!std::exchange(lossSuspected_, true) && loss <= kMaxNaturalLoss + chance) return;
    lossSuspected_ = false;
    if (!standingQueue_) trial_ = Trial{estimateKbps_, loss, cut_};
    cut(kBackOff, now);
}

void CongestionController::onOutageEnded(TimePoint now) {
    round_.reset();
    standingQueue_.reset();
    steepRises_ = 0;
    lossSample_ = {now};
}

void CongestionController::grow(Duration elapsed) {
    double growth = kStartGrowth;
    if (cut_) {
        const double share = estimateKbps_ / cut_->deliveredKbps;
        growth = share > kNearLimitFrom && share < kNearLimitTo ? kCarefulGrowth : kRecoveryGrowth;
    }
    const double grown = estimateKbps_ * std::pow(growth, inSeconds(std::min(elapsed, 2 * kRoundLength)));
    estimateKbps_ = std::max(estimateKbps_, std::min({grown, steadyKbps_ / kInUseShare, kMaxKbps}));
}

void CongestionController::cutForQueue(Duration queue, Duration rtt, TimePoint now) {
    trial_.reset();
    // A short queue may be a busy host's doing, in a round in which little was sent. A real one will ask again.
    if (queue < kCertainQueue) deliveredKbps_ = std::max(deliveredKbps_, estimateKbps_ * kUncertainCutShare);
    cut(std::max(kBackOff - inSeconds(queue) / inSeconds(kQueueDrainTime), kDeepestBackOff), now);
    // The reports take this long to show what the cut has done.
    nextCutAt_ = now + std::min(rtt + queue, kQueueDrainTime) + kRoundLength;
}

void CongestionController::cut(double share, TimePoint now) {
    cut_ = Cut{now, std::max(deliveredKbps_, kMinKbps)};
    estimateKbps_ = std::max(std::min(estimateKbps_, cut_->deliveredKbps * share), kMinKbps);
    lossSample_ = {now};
}

bool CongestionController::inUse() const {
    return sentKbps_ >= estimateKbps_ * kInUseShare;
}

Duration CongestionController::sinceCut(TimePoint now) const {
    return cut_ ? now - cut_->at : Duration::max();
}

}  // namespace vuder::media
