#include "wire/media/sentlog.h"

#include <algorithm>

namespace vuder::media {
namespace {

/// A datagram is taken for lost once one that was sent this much later has arrived.
constexpr Duration kMinReordering = 2ms;
constexpr Duration kMaxReordering = 120ms;
constexpr Duration kReorderingStep = 4ms;
constexpr int kReorderingDecay = 128;

/// Repair cannot wait for a straggler, but the loss rate can.
constexpr Duration kSettleTime = 200ms;

/// Well within the range in which a 16-bit sequence number is unambiguous.
constexpr size_t kMaxEntries = 16384;

constexpr int kRttSmoothing = 8;

}  // namespace

void SentLog::add(std::optional<FragmentId> fragment, TimePoint now) {
    if (entries_.size() == kMaxEntries) settleFirst(now);
    if (fragment && unansweredFragment_ < 0) unansweredFragment_ = next();
    entries_.push_back({now, fragment});
}

std::optional<TimePoint> SentLog::oldestUnansweredFragment() const {
    if (unansweredFragment_ < 0) return std::nullopt;
    return entries_[static_cast<size_t>(unansweredFragment_ - first_)].sentAt;
}

/// Each entry is looked at once on its way, however often the reports come.
void SentLog::findUnansweredFragment(int64_t from) {
    if (unansweredFragment_ < 0 || unansweredFragment_ >= from) return;
    for (unansweredFragment_ = from; unansweredFragment_ < next(); ++unansweredFragment_)
        if (entries_[static_cast<size_t>(unansweredFragment_ - first_)].fragment) return;
    unansweredFragment_ = -1;
}

bool SentLog::apply(const Report& report, TimePoint now) {
    const int64_t highest = unwrap(report.highest, next());
    if (!report.arrived(0) || highest < first_ || highest >= next()) return false;

    const bool progress = highest > highestArrived_;
    if (progress) {
        highestArrived_ = highest;
        highestSentAt_ = entries_[static_cast<size_t>(highest - first_)].sentAt;
        const Duration sample = std::max<Duration>(now - highestSentAt_ - 1us * report.heldUs, 1us);
        rtt_ = rtt_ == 0s ? sample : rtt_ + (sample - rtt_) / kRttSmoothing;
        findUnansweredFragment(highestArrived_ + 1);
    }
    markArrivals(report, highest);
    detectLosses(1ms * report.jitterMs);
    while (!entries_.empty() && entries_.front().sentAt + kSettleTime < highestSentAt_) settleFirst(now);
    return progress;
}

void SentLog::markArrivals(const Report& report, int64_t highest) {
    const auto newest = static_cast<size_t>(highest - first_);
    for (size_t back = 0; back <= newest && back < report.arrivals.size() * 8; ++back) {
        Entry& entry = entries_[newest - back];
        if (entry.arrived || !report.arrived(back)) continue;
        entry.arrived = true;
        if (entry.takenForLost) reordering_ = std::min(reordering_ + kReorderingStep, kMaxReordering);
        if (entry.fragment) listener_.onFragmentArrived(*entry.fragment);
    }
}

void SentLog::detectLosses(Duration jitter) {
    reordering_ -= reordering_ / kReorderingDecay;
    const Duration patience = std::clamp(std::max(reordering_, 2 * jitter), kMinReordering, kMaxReordering);
    for (Entry& entry : entries_) {
        if (entry.sentAt + patience >= highestSentAt_) break;
        takeForLost(entry);
    }
}

void SentLog::takeForLost(Entry& entry) {
    if (entry.arrived || entry.takenForLost) return;
    entry.takenForLost = true;
    if (entry.fragment) listener_.onFragmentLost(*entry.fragment);
}

void SentLog::settleFirst(TimePoint now) {
    Entry entry = entries_.front();
    entries_.pop_front();
    ++first_;
    // Only a log that is full lets go of a datagram that no report has gone beyond.
    findUnansweredFragment(first_);
    takeForLost(entry);
    listener_.onSettled(entry.sentAt, entry.arrived, now);
}

}  // namespace vuder::media
