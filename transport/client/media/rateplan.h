#pragma once

#include "wire/media/messages.h"

// How the uplink is divided among the encoders. Audio is served first.

namespace vuder::media {

/// The main stream's rate when the host sets no limit.
constexpr int kMaxVideoKbps = 4000;
constexpr int kMaxThumbnailKbps = 200;

struct VideoRates {
    int mainKbps = 0;
    int thumbnailKbps = 0;
    int wishKbps = 0;  ///< The main stream's rate if the receivers set no limit.
};

/// The audio engine's suggestion for an uplink of `targetKbps`.
int planAudio(double targetKbps, const Allowance& allowance);

/// `roomKbps` is what the audio has left.
VideoRates planVideo(double roomKbps, int limitKbps, bool sendsThumbnail, const Allowance& allowance);

/// The capacity to start from on a network of that `QRVReachabilityStatus`.
double firstGuessKbps(int net);

}  // namespace vuder::media
