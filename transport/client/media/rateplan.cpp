#include "client/media/rateplan.h"

#include <vuder/networkstate.h>

#include <algorithm>

#include "wire/media/congestion.h"

namespace vuder::media {
namespace {

// With its headers, audio takes up to twice its suggestion on the wire: at most two fifths of the link.
constexpr int kLinkPerAudioKbps = 5;
constexpr int kMinAudioKbps = 16;
constexpr int kMaxAudioKbps = 64;

constexpr int kRoomPerThumbnailKbps = 5;
constexpr int kLimitPerThumbnailKbps = 3;
/// To an encoder, zero would mean that there is no suggestion.
constexpr int kMinVideoKbps = 1;

}  // namespace

int planAudio(double targetKbps, const Allowance& allowance) {
    const int linkKbps = std::min<int>(static_cast<int>(targetKbps), allowance.audioLinkKbps);
    return std::clamp(linkKbps / kLinkPerAudioKbps, kMinAudioKbps, kMaxAudioKbps);
}

VideoRates planVideo(double roomKbps, int limitKbps, bool sendsThumbnail, const Allowance& allowance) {
    const auto room = static_cast<int>(roomKbps);
    const int thumbnail = std::min({room / kRoomPerThumbnailKbps, limitKbps / kLimitPerThumbnailKbps, kMaxThumbnailKbps,
                                    int{allowance.thumbnailKbps}});
    const int wish = std::min(room - (sendsThumbnail ? thumbnail : 0), limitKbps);
    return {.mainKbps = std::max(std::min<int>(wish, allowance.videoKbps), kMinVideoKbps),
            .thumbnailKbps = std::max(thumbnail, kMinVideoKbps),
            .wishKbps = wish};
}

double firstGuessKbps(int net) {
    switch (net) {
        case QRVReachableVia2G: return 100;
        case QRVReachableVia3G: return 300;
        default: return CongestionController::kInitialKbps;
    }
}

}  // namespace vuder::media
