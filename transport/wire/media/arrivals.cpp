#include "wire/media/arrivals.h"

#include <algorithm>
#include <utility>

namespace vuder::media {
namespace {

/// Each datagram is acknowledged this often, so that lost reports cause no needless repairs.
constexpr size_t kReportsPerDatagram = 8;

constexpr int kJitterSmoothing = 16;

}  // namespace

bool SequenceWindow::insert(uint16_t number) {
    const int64_t count = highest_ < 0 ? number : unwrap(number, highest_);
    if (count > highest_) {
        seen_ <<= static_cast<size_t>(count - highest_);
        highest_ = count;
    }
    const auto back = static_cast<size_t>(highest_ - count);
    if (back >= kSize || seen_[back]) return false;
    seen_.set(back);
    return true;
}

void ArrivalLog::add(const Header& header, size_t bytes, TimePoint now) {
    const int64_t highestBefore = window_.highest();
    window_.insert(header.sequence);
    if (window_.highest() > highestBefore) highestAt_ = now;
    bytes_ += static_cast<uint32_t>(bytes);

    // The two clocks have nothing to do with each other, so trips are measured against the first one.
    const uint32_t offsetUs = timestampOf(now) - header.sentAtUs;
    if (highestBefore < 0) clockOffsetUs_ = offsetUs;
    const auto transitUs = static_cast<int32_t>(offsetUs - clockOffsetUs_);
    minTransitUs_ = std::min(transitUs, minTransitUs_.value_or(transitUs));
    jitter_ += (std::chrono::abs(1us * transitUs - 1us * lastTransitUs_) - jitter_) / kJitterSmoothing;
    lastTransitUs_ = transitUs;
}

Report ArrivalLog::makeReport(TimePoint now) {
    const auto span = std::min(static_cast<size_t>(highest() - reportedHighest_.front()), SequenceWindow::kSize);
    bitmap_.assign((span + 7) / 8, 0);
    for (size_t back = 0; back < bitmap_.size() * 8; ++back)
        if (window_.seen(back)) bitmap_[back / 8] |= static_cast<uint8_t>(1 << back % 8);

    if (highest() != reportedHighest_.back()) reportedHighest_.push_back(highest());
    if (reportedHighest_.size() > kReportsPerDatagram) reportedHighest_.pop_front();

    Report report;
    report.highest = static_cast<uint16_t>(highest());
    report.heldUs = highest() < 0 ? 0 : static_cast<uint32_t>((now - highestAt_) / 1us);
    report.receivedBytes = bytes_;
    report.transitUs = std::exchange(minTransitUs_, std::nullopt);
    report.jitterMs = static_cast<uint16_t>(std::min(inMs(jitter_), 0xffff));
    report.arrivals = bitmap_;
    return report;
}

}  // namespace vuder::media
