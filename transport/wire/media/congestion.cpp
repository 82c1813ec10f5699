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

/// The share of the proven capacity to go on with, and the least while a long queue drains.
constexpr double kBackOff = 0.88;
constexpr double kDeepestBackOff = 0.6;

constexpr int kLossSampleSize = 60;
constexpr int kMinLossSampleSize = 15;
constexpr Duration kLossSampleTime = 1s;
constexpr double kLossTolerance = 0.06;
constexpr double kMaxNaturalLoss = 0.35;
constexpr double kNaturalLossDecay = 0.05;

constexpr double kInUseShare = 0.65;
/// Factors per second: before the path has shown a limit, around that limit, and away from it.
constexpr double kStartGrowth = 2.5;
constexpr double kCarefulGrowth = 1.05;
constexpr double kRecoveryGrowth = 1.4;

constexpr Duration kDrainTime = 1s;
constexpr Duration kProbeRest = 5s;
constexpr Duration kCalmTime = 15s;
constexpr double kWaryPacing = 1.2;
constexpr double kCalmPacing = 2.5;
constexpr double kMaxCatchUpKbps = 40000;

}  // namespace

void CongestionController::guess(double kbps) {
    if (!cut_) estimateKbps_ = kbps;
}

double CongestionController::targetKbps() const {
    return ceilingKbps_ > 0 ? std::min(estimateKbps_, ceilingKbps_) : estimateKbps_;
}

double CongestionController::pacingKbps(double catchUpKbps, TimePoint now) const {
    if (sinceCut(now) < kDrainTime || trial_) return targetKbps();
    if (sinceCut(now) < kCalmTime || standingQueue_) return targetKbps() * kWaryPacing;
    const double kbps = std::max(targetKbps() * kCalmPacing, std::min(catchUpKbps, kMaxCatchUpKbps));
    return ceilingKbps_ > 0 ? std::min(kbps, ceilingKbps_ * kWaryPacing) : kbps;
}

bool CongestionController::probing(TimePoint now) const {
    const double wanted = std::min({demandKbps_, ceilingKbps_ > 0 ? ceilingKbps_ : kMaxKbps, kMaxKbps});
    return estimateKbps_ < wanted && sinceCut(now) > kProbeRest;
}

void CongestionController::onFeedback(const Feedback& feedback, TimePoint now) {
    if (round_) {
        round_->minTransit = std::min(feedback.transit, round_->minTransit.value_or(feedback.transit));
        const Duration length = 1us * static_cast<int32_t>(feedback.reportedAtUs - round_->first.reportedAtUs);
        if (++round_->reports < kReportsPerRound || length < kRoundLength) return;

        sentKbps_ = kbpsOf(static_cast<double>(sentBytes_ - round_->sentBytes), now - round_->start);
        deliveredKbps_ = kbpsOf(feedback.receivedBytes - round_->first.receivedBytes, length);
        judgeDelay(queueOf(*round_->minTransit), feedback, length, now);
    }
    round_ = Round{now, feedback, sentBytes_};
}

Duration CongestionController::queueOf(Duration minTransit) {
    recentTransits_.push_back(minTransit);
    if (recentTransits_.size() > kBaseRounds) recentTransits_.pop_front();
    return minTransit - std::ranges::min(recentTransits_);
}

void CongestionController::judgeDelay(Duration queue, const Feedback& feedback, Duration length, TimePoint now) {
    if (queue < kStandingQueue + feedback.jitter) {
        standingQueue_.reset();
        if (cut_ && !std::exchange(cut_->recovered, true) && !trial_)
            estimateKbps_ = std::max(estimateKbps_, std::min(cut_->deliveredKbps * kBackOff, kMaxKbps));
        if (inUse() && !trial_) grow(length);
        return;
    }

    // A delay that jumps and then stays may be a longer route. Only on a busy path is it safe to act on the jump.
    const bool full = standingQueue_ ? queue > *standingQueue_ + kQueueGrowth + feedback.jitter / 2
                                     : queue > kLongQueue + feedback.jitter && inUse();
    if (now < nextCutAt_) {
        standingQueue_ = queue;
    } else if (full) {
        standingQueue_ = queue;
        trial_.reset();
        cut(std::max(kBackOff - inSeconds(queue) / 2, kDeepestBackOff), now);
        nextCutAt_ = now + std::min<Duration>(feedback.rtt + queue, 2s) + kRoundLength;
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
    if (const auto trial = std::exchange(trial_, std::nullopt)) {
        if (loss > trial->loss / 3 && loss <= kMaxNaturalLoss && !standingQueue_) {
            naturalLoss_ = std::min((loss + trial->loss) / 2, kMaxNaturalLoss);
            estimateKbps_ = trial->estimateKbps;
            cut_ = trial->cut;
            return;
        }
    }

    const double expected = naturalLoss_ + kLossTolerance;
    const double chance = 2.5 * std::sqrt(expected * (1 - expected) / count);
    if (loss <= expected + chance) {
        if (loss < naturalLoss_) naturalLoss_ += (loss - naturalLoss_) * kNaturalLossDecay;
        return;
    }
    if (!standingQueue_) trial_ = Trial{estimateKbps_, loss, cut_};
    cut(kBackOff, now);
}

void CongestionController::onOutageEnded(TimePoint now) {
    round_.reset();
    standingQueue_.reset();
    lossSample_ = {now};
}

void CongestionController::grow(Duration elapsed) {
    double growth = kStartGrowth;
    if (cut_) {
        const double share = estimateKbps_ / cut_->deliveredKbps;
        growth = share > 0.8 && share < 1.1 ? kCarefulGrowth : kRecoveryGrowth;
    }
    const double grown = estimateKbps_ * std::pow(growth, inSeconds(std::min(elapsed, 2 * kRoundLength)));
    estimateKbps_ = std::min(grown, kMaxKbps);
}

void CongestionController::cut(double share, TimePoint now) {
    const double deliveredKbps = std::max(deliveredKbps_, kMinKbps);
    estimateKbps_ = std::max(std::min(estimateKbps_, deliveredKbps * share), kMinKbps);
    cut_ = Cut{now, deliveredKbps};
    lossSample_ = {now};
}

bool CongestionController::inUse() const {
    return sentKbps_ >= estimateKbps_ * kInUseShare;
}

Duration CongestionController::sinceCut(TimePoint now) const {
    return cut_ ? now - cut_->at : Duration::max();
}

}  // namespace vuder::media
