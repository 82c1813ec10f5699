#pragma once

#include <deque>
#include <optional>

#include "wire/media/frame.h"

namespace vuder::media {

/// The sending end's record of a path. It tells from the reports what arrived, what was lost and how long it took.
class SentLog {
public:
    struct Listener {
        virtual ~Listener() = default;
        /// Also for a fragment that was taken for lost, when it was only late.
        virtual void onFragmentArrived(const FragmentId& fragment) = 0;
        virtual void onFragmentLost(const FragmentId& fragment) = 0;
        /// The final word on each datagram, in the order of sending.
        virtual void onSettled(TimePoint sentAt, bool arrived, TimePoint now) = 0;
    };

    explicit SentLog(Listener& listener) : listener_(listener) {}

    uint16_t nextSequence() const { return static_cast<uint16_t>(next()); }
    void add(std::optional<FragmentId> fragment, TimePoint now);
    /// True when the report acknowledges a later datagram than any before it.
    bool apply(const Report& report, TimePoint now);

    /// Datagrams sent after the last one that is known to have arrived.
    int64_t unanswered() const { return next() - 1 - highestArrived_; }
    /// Zero until measured.
    Duration rtt() const { return rtt_; }
    /// When the oldest fragment was sent of those after the last datagram known to have arrived.
    std::optional<TimePoint> oldestUnansweredFragment() const;

private:
    struct Entry {
        TimePoint sentAt;
        std::optional<FragmentId> fragment;
        bool arrived = false;
        bool takenForLost = false;
    };

    int64_t next() const { return first_ + static_cast<int64_t>(entries_.size()); }
    void markArrivals(const Report& report, int64_t highest);
    void detectLosses(Duration jitter);
    void takeForLost(Entry& entry);
    void settleFirst(TimePoint now);
    void findUnansweredFragment(int64_t from);

    Listener& listener_;
    std::deque<Entry> entries_;
    int64_t first_ = 0;
    int64_t highestArrived_ = -1;
    int64_t unansweredFragment_ = -1;  ///< The number of `oldestUnansweredFragment`'s datagram, or -1.
    TimePoint highestSentAt_;
    Duration rtt_{};
    Duration reordering_{};  ///< Learnt from datagrams that arrived after they were taken for lost.
};

}  // namespace vuder::media
