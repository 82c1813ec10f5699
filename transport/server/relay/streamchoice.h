#pragma once

#include <optional>

#include "wire/media/messages.h"

// The relay's rules for fitting a sender's video to its receivers.

namespace vuder::media {

/// One receiver of a sender's video.
struct Viewer {
    double roomKbps = 0;     ///< The part of its downlink that this sender may fill.
    bool thumbnail = false;  ///< The stream chosen for it.
};

/// Chooses each viewer's stream. Those with nearly as much room as the best share the main stream; the rest get the
/// thumbnail, if there is one, rather than drag the main stream down.
void chooseStreams(std::span<Viewer> viewers, double wishKbps, bool hasThumbnail);

/// The rate of a stream that fits all who get it.
uint16_t rateLimit(std::span<const Viewer> viewers, bool thumbnail);

/// Rounds down by a few percent, so that a rate is not announced anew for every flicker.
uint16_t coarseKbps(double kbps);

/// Decides when a downlink is too thin for any video.
class VideoGate {
public:
    void update(double roomKbps, TimePoint now);
    bool stopped() const { return stopped_; }

private:
    bool stopped_ = false;
    std::optional<TimePoint> crampedSince_;
};

}  // namespace vuder::media
