#pragma once

#include <bitset>
#include <deque>
#include <optional>

#include "wire/media/datagram.h"

namespace vuder::media {

/// Remembers which of the most recent 16-bit numbers have been seen.
class SequenceWindow {
public:
    static constexpr size_t kSize = Report::kMaxArrivalBytes * 8;

    /// False for a number that was seen before or is too old to tell.
    bool insert(uint16_t number);
    /// -1 while empty.
    int64_t highest() const { return highest_; }
    /// Whether `highest` - `back` was seen.
    bool seen(size_t back) const { return seen_[back]; }

private:
    int64_t highest_ = -1;
    std::bitset<kSize> seen_;
};

/// The receiving end's record of a path, from which its reports are made.
class ArrivalLog {
public:
    void add(const Header& header, size_t bytes, TimePoint now);
    /// The report's `arrivals` are valid until the next call.
    Report makeReport(TimePoint now);

    int64_t highest() const { return window_.highest(); }
    /// The mean difference between the trips of successive datagrams.
    Duration jitter() const { return jitter_; }

private:
    SequenceWindow window_;
    TimePoint highestAt_;
    uint32_t bytes_ = 0;
    uint32_t clockOffsetUs_ = 0;
    int32_t lastTransitUs_ = 0;
    std::optional<int32_t> minTransitUs_;
    Duration jitter_{};
    std::deque<int64_t> reportedHighest_{-1};
    Bytes bitmap_;
};

/// The RTP timestamp of a moment.
inline uint32_t timestampOf(TimePoint time) {
    return static_cast<uint32_t>(time.time_since_epoch() / 1us);
}

}  // namespace vuder::media
