#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "wire/media/units.h"

namespace vuder::media {

/// Sums what was added during the last second.
class SlidingSum {
public:
    void add(double amount, TimePoint now) {
        const int64_t slot = slotOf(now);
        for (int64_t stale = std::max(newest_ + 1, slot - kSlots); stale <= slot; ++stale) at(stale) = 0;
        newest_ = std::max(newest_, slot);
        at(newest_) += amount;
    }

    /// The slot that is still filling does not count.
    double sum(TimePoint now) const {
        double total = 0;
        const int64_t current = std::max(slotOf(now), newest_);
        for (int64_t slot = current - kSlots; slot < current && slot <= newest_; ++slot) total += slots_[indexOf(slot)];
        return total;
    }

    /// For a sum of bytes.
    double kbps(TimePoint now) const { return kbpsOf(sum(now), 1s); }

private:
    static constexpr int64_t kSlots = 10;

    static int64_t slotOf(TimePoint time) { return time.time_since_epoch() / (1000ms / kSlots) + kSlots; }
    static size_t indexOf(int64_t slot) { return static_cast<size_t>(slot % (kSlots + 1)); }
    double& at(int64_t slot) { return slots_[indexOf(slot)]; }

    std::array<double, kSlots + 1> slots_{};
    int64_t newest_ = 0;
};

/// Bytes that may be sent now. It goes into debt, so that a datagram never waits for its whole size.
class Budget {
public:
    void refill(double kbps, Duration elapsed) {
        bytes_ = std::clamp(bytes_ + bytesAt(kbps, elapsed), -std::max(bytesAt(kbps, kMaxDebt), kMinDebtBytes),
                            bytesAt(kbps, kMaxBurst));
    }
    void spend(size_t bytes) { bytes_ -= static_cast<double>(bytes); }
    bool available() const { return bytes_ > 0; }

private:
    static constexpr auto kMaxBurst = 20ms;
    static constexpr auto kMaxDebt = 250ms;
    static constexpr double kMinDebtBytes = 1500;

    double bytes_ = 0;
};

/// The share of datagrams that were lost, in which each counts less as it ages.
class LossMean {
public:
    void add(bool lost, TimePoint sentAt) {
        weight_ = weight_ * std::exp(-inSeconds(sentAt - last_) / inSeconds(kMemory)) + 1;
        last_ = sentAt;
        value_ += ((lost ? 1 : 0) - value_) / std::max(weight_, kMinWeight);
    }
    double value() const { return value_; }

private:
    static constexpr auto kMemory = 2s;
    static constexpr double kMinWeight = 20;  ///< Or the very first loss would read as 100%.

    double value_ = 0;
    double weight_ = 0;
    TimePoint last_;
};

}  // namespace vuder::media
