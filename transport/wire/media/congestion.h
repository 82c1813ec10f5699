#pragma once

#include <deque>
#include <optional>

#include "wire/media/units.h"

namespace vuder::media {

/// Estimates what a path carries. A queue that grows means that the path is full, and what comes through meanwhile is
/// its capacity. Loss means the same only if sending less makes it go away; otherwise it is the path's nature.
/// The estimate grows only while it is being used, by media or by the padding that `probing` asks for.
class CongestionController {
public:
    /// One report of the receiver.
    struct Feedback {
        uint32_t reportedAtUs = 0;  ///< On the receiver's clock.
        uint32_t receivedBytes = 0;
        Duration transit{};  ///< The shortest since the last report, from an arbitrary zero.
        Duration jitter{};
        Duration rtt{};
    };

    static constexpr double kInitialKbps = 600;

    /// Replaces the first guess; without effect once the path has shown a limit.
    void guess(double kbps);
    /// What the owner would send if it could.
    void setDemand(double kbps) { demandKbps_ = kbps; }
    /// 0 for none.
    void setCeiling(double kbps) { ceilingKbps_ = kbps; }

    void onSent(size_t bytes) { sentBytes_ += bytes; }
    void onFeedback(const Feedback& feedback, TimePoint now);
    void onSettled(TimePoint sentAt, bool arrived, TimePoint now);
    /// The path was dead for a while, which says nothing about its capacity.
    void onOutageEnded(TimePoint now);

    double capacityKbps() const { return estimateKbps_; }
    double targetKbps() const;
    /// How fast a burst may leave, given the rate at which the waiting video would be on time.
    double pacingKbps(double catchUpKbps, TimePoint now) const;
    bool probing(TimePoint now) const;
    /// Whether a datagram's loss would be put down to a full path.
    bool congestedAt(TimePoint sentAt) const;

private:
    /// The reports of about 200 ms.
    struct Round {
        TimePoint start;
        Feedback first;
        uint64_t sentBytes = 0;
        std::optional<Duration> minTransit;
        int reports = 0;
    };
    struct LossSample {
        TimePoint start;  ///< What was sent earlier does not count.
        int settled = 0;
        int lost = 0;
    };

    void watchForCollapse(const Feedback& feedback, TimePoint now);
    void judgeDelay(Duration queue, const Feedback& feedback, Duration length, TimePoint now);
    void judgeLoss(double loss, int count, TimePoint now);
    Duration queueOf(Duration minTransit);
    void grow(Duration elapsed);
    void cutForQueue(Duration queue, Duration rtt, TimePoint now);
    void cut(double share, TimePoint now);
    bool inUse() const;
    Duration sinceCut(TimePoint now) const;

    double estimateKbps_ = kInitialKbps;
    double demandKbps_ = 0;
    double ceilingKbps_ = 0;
    uint64_t sentBytes_ = 0;

    std::optional<Round> round_;
    double sentKbps_ = 0;
    double steadyKbps_ = 0;  ///< The lower of the last two rounds' send rates: a key frame alone is no use of a path.
    double deliveredKbps_ = 0;
    std::deque<Duration> recentTransits_;
    std::optional<Duration> standingQueue_;  ///< Its shortest since it formed or was last acted on.

    Feedback last_;
    Feedback beforeRise_;
    int steepRises_ = 0;
    TimePoint brakeUntil_;
    TimePoint waryUntil_;  ///< Some time after the brake was last put on.

    LossSample lossSample_;
    bool lossSuspected_ = false;
    double naturalLoss_ = 0;

    /// The last time that the path proved full.
    struct Cut {
        TimePoint at;
        double deliveredKbps = 0;
        bool recovered = false;
    };
    std::optional<Cut> cut_;
    TimePoint nextCutAt_;

    /// What to return to if a cut for loss turns out not to have helped.
    struct Trial {
        double estimateKbps = 0;
        double loss = 0;
        std::optional<Cut> cut;
    };
    std::optional<Trial> trial_;
};

}  // namespace vuder::media
