#pragma once

// The rules by which the transport's feedback becomes bit rates and frame rates. All bit rates are in kbit/s.

namespace video {

/// What the transport says about the uplink.
struct LinkFeedback {
    int mainBitrate = 0;
    int thumbBitrate = 0;
    float exceeded = 0;  ///< The last second's send rate as a multiple of `permittedBitrate`.
    int permittedBitrate = 0;
    int repairRate = 0;  ///< The share of the traffic that repairs losses, in percent.
};

/// What each encoder put out in the last second, as a multiple of what it was asked for.
struct EncoderOverflow {
    float main = 1;
    float thumb = 1;
    bool hasThumb = true;
};

/// How many of the pictures a stream gets.
enum class Share { All, Half, None };

struct SendPlan {
    int mainBitrate = 0;
    int thumbBitrate = 0;
    Share main = Share::All;
    Share thumb = Share::All;

    bool operator==(const SendPlan&) const = default;
};

/// Lowers the suggested rates by as much as the link is overdrawn. On a narrow link that is busy with repairs it
/// gives up, in this order, half the thumbnail's pictures, the thumbnail, and half the main stream's pictures.
SendPlan planSending(const LinkFeedback& link, const EncoderOverflow& overflow);

struct LadderRung {
    int bitrate;  ///< The suggested one, raised to what so few frames need at least.
    int frameRate;

    bool operator==(const LadderRung&) const = default;
};

/// The frame rate that a positive bit rate can carry.
LadderRung frameRateLadder(int bitrate, bool multiparty);

/// Fewer frames while losses are rising, since each one can cost a repair.
int capForRepairJump(int frameRate, int repairRateJump);

}  // namespace video
