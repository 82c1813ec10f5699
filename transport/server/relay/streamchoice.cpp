#include "server/relay/streamchoice.h"

#include <algorithm>
#include <bit>

namespace vuder::media {
namespace {

/// Shares of the best viewer's rate. The gap between them keeps a viewer from changing back and forth.
constexpr double kLeaveMainBelow = 0.5;
constexpr double kJoinMainFrom = 0.75;

/// An encoder makes nothing of less than this.
constexpr double kStopBelowKbps = 24;
constexpr double kResumeFromKbps = 56;
/// Outlasts the dip that follows each congestion, and the first ramp of a large call.
constexpr Duration kStopAfter = 2500ms;

}  // namespace

void chooseStreams(std::span<Viewer> viewers, double wishKbps, bool hasThumbnail) {
    double bestKbps = 0;
    for (const Viewer& viewer : viewers) bestKbps = std::max(bestKbps, std::min(viewer.roomKbps, wishKbps));
    for (Viewer& viewer : viewers) {
        const double neededKbps = bestKbps * (viewer.thumbnail ? kJoinMainFrom : kLeaveMainBelow);
        viewer.thumbnail = hasThumbnail && viewer.roomKbps < neededKbps;
    }
}

uint16_t rateLimit(std::span<const Viewer> viewers, bool thumbnail) {
    uint16_t limit = Allowance::kUnlimited;
    for (const Viewer& viewer : viewers)
        if (viewer.thumbnail == thumbnail) limit = std::min(limit, coarseKbps(viewer.roomKbps));
    return limit;
}

uint16_t coarseKbps(double kbps) {
    const auto whole = static_cast<unsigned>(std::clamp(kbps, 0.0, double{Allowance::kUnlimited}));
    const unsigned step = std::max(std::bit_floor(whole) / 16, 1U);
    return static_cast<uint16_t>(whole - whole % step);
}

void VideoGate::update(double roomKbps, TimePoint now) {
    if (roomKbps >= kResumeFromKbps) stopped_ = false;
    if (roomKbps >= kStopBelowKbps) {
        crampedSince_.reset();
    } else if (!crampedSince_) {
        crampedSince_ = now;
    } else if (now - *crampedSince_ >= kStopAfter) {
        stopped_ = true;
    }
}

}  // namespace vuder::media
