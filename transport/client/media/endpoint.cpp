/*
 * Runs the client's end of a media link: it sends audio, video and data, passes received frames to
 * the listener and divides the permitted rate between audio and video. Until `connect` brings a
 * ticket, data is kept while audio and video are dropped; a ticket for another link replaces the
 * link and carries unconfirmed data over. `update` works out the rates for the encoders and tells
 * the server what has changed in the client's wishes. `poll` drives the link and returns a time
 * based on the caller's `now`, the clock that the other methods use too.
 */
#include "client/media/endpoint.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vuder::media {
namespace {

/// A key frame that was asked for this recently is still on its way.
constexpr Duration kAskInterval = 400ms;
// A video stream without a frame for this long asks for no share of the rate.
constexpr Duration kIdleAfter = 3s;
constexpr Duration kPollWithoutLink = 100ms;

/// A smaller change of the wished rate is not worth a message.
constexpr double kWishTolerance = 0.1;
/// The encoder's part of a link about which nothing is known yet.
constexpr double kFirstVideoShare = 0.8;

Lane videoLane(bool thumbnail) {
    return {thumbnail ? Stream::Thumbnail : Stream::Video};
}

}  // namespace

bool Endpoint::VideoStream::active(TimePoint now) const {
    return lastFrameAt && now - *lastFrameAt < kIdleAfter;
}

void Endpoint::connect(const Ticket& ticket, TimePoint now) {
    // A ticket for the link already in use must not restart it, as its state would be lost.
    if (link_ && ticket.linkId == linkId_) return;
    // Has to be read before the old link is destroyed. Nothing in `unsentData_` is overwritten,
    // because it fills only while there is no link.
    if (link_) unsentData_ = link_->frames().unconfirmedData();

    Link::Listener& listener = *this;
    link_ = std::make_unique<Link>(Link::End::Client, ticket, listener, now);
    linkId_ = ticket.linkId;
    link_->congestion().guess(guessKbps_);
    for (Frame& frame : std::exchange(unsentData_, {})) link_->sendFrame(std::move(frame), now);

    // What was told over the old link does not count for the new one. Forgetting it makes the next
    // `update` tell it again.
    toldWishes_ = {};
    toldCapacity_.reset();
    // Back to the defaults until the server sends an allowance. The listener hears of it if video
    // had been stopped.
    setAllowance({});
}

void Endpoint::guessCapacity(double kbps) {
    // Kept as well as passed on, for links made later and for `statusWithoutLink`.
    guessKbps_ = kbps;
    if (link_) link_->congestion().guess(kbps);
}

bool Endpoint::receive(std::span<uint8_t> datagram, TimePoint now) {
    // False without a link too, so the caller can tell that the datagram was not taken.
    return link_ && link_->receive(datagram, now) != Link::Receipt::Rejected;
}

void Endpoint::onFrame(Frame frame, TimePoint) {
    if (isVideo(frame.lane.stream)) return listener_.onVideo(frame.lane.source, std::move(frame.body), frame.key);
    if (frame.lane.stream == Stream::Data) return listener_.onData(frame.lane.source, std::move(frame.body));

    const auto control = parseControl(frame.body.span());
    // Control messages that cannot be parsed are ignored, and so are kinds other than the two
    // below.
    if (!control) return;
    if (const auto* allowance = std::get_if<Allowance>(&*control)) setAllowance(*allowance);
    if (const auto* request = std::get_if<KeyFrameRequest>(&*control)) listener_.onKeyFrameWanted(*request);
}

void Endpoint::setAllowance(const Allowance& allowance) {
    // The new allowance is stored before the listener is called, and the listener hears only of a
    // change in `videoStopped`.
    if (std::exchange(allowance_, allowance).videoStopped != allowance.videoStopped)
        listener_.onVideoStopped(allowance.videoStopped);
}

void Endpoint::sendAudio(ByteSpan body, TimePoint now) {
    if (link_) link_->sendAudio(0, body, allowance_.audioRepeat, now);
}

void Endpoint::sendVideo(shared_const_buffer body, bool key, bool thumbnail, TimePoint now) {
    VideoStream& stream = thumbnail ? thumbnail_ : main_;
    // Noted even without a link, so that the stream counts as active in the first `update` after
    // one is made.
    stream.lastFrameAt = now;
    if (!connected()) return;

    if (link_->sendFrame({videoLane(thumbnail), key, std::move(body)}, now)) {
        // Makes the next refusal ask at once. After a frame accepted at 0 ms, a refusal at 33 ms
        // asks for a key frame, and further refusals ask again only from 433 ms.
        stream.nextAskAt = now;
    } else if (now >= stream.nextAskAt) {
        stream.nextAskAt = now + kAskInterval;
        listener_.onKeyFrameWanted({uid_, thumbnail});
    }
}

void Endpoint::skipVideo(bool thumbnail) {
    if (link_) link_->frames().giveUp(videoLane(thumbnail));
}

void Endpoint::sendData(shared_const_buffer body, TimePoint now) {
    Frame frame{{Stream::Data}, false, std::move(body)};
    if (link_)
        link_->sendFrame(std::move(frame), now);
    else
        unsentData_.push_back(std::move(frame));
}

void Endpoint::askForKeyFrame(int64_t sender, TimePoint now) {
    // Entries that are due go first, so `try_emplace` succeeds only for a sender not asked within
    // the last 400 ms, and the map does not collect old senders.
    std::erase_if(nextAskAt_, [&](const auto& entry) { return entry.second <= now; });
    if (connected() && nextAskAt_.try_emplace(sender, now + kAskInterval).second) tell(KeyFrameRequest{sender}, now);
}

void Endpoint::tell(const Control& message, TimePoint now) {
    // Uses the link unchecked, so callers must make sure that there is one.
    link_->sendFrame({{Stream::Control}, false, writeControl(message)}, now);
}

TimePoint Endpoint::poll(TimePoint now) {
    return link_ ? link_->poll(now) : now + kPollWithoutLink;
}

Endpoint::Status Endpoint::update(const Settings& settings, TimePoint now) {
    // A limit of 0 or less means that none is set.
    const int limitKbps = settings.videoLimitKbps > 0 ? settings.videoLimitKbps : kMaxVideoKbps;
    if (!link_) return statusWithoutLink(settings, limitKbps);

    const bool sendsThumbnail = thumbnail_.active(now);
    link_->congestion().setCeiling(settings.totalLimitKbps);
    link_->demand((main_.active(now) ? limitKbps : 0) + (sendsThumbnail ? kMaxThumbnailKbps : 0), 0, now);

    Status status;
    status.permittedKbps = link_->congestion().targetKbps();
    status.audioKbps = planAudio(status.permittedKbps, allowance_);
    // Audio is planned first, and video gets the room that it leaves.
    status.video = planVideo(link_->videoRoomKbps(status.audioKbps, now), limitKbps, sendsThumbnail, allowance_);
    status.sentKbps = link_->sentKbps(now);
    // Avoids dividing by zero when nothing was sent. Repairs of 30 kbps in 200 kbps sent give 15
    // percent.
    if (status.sentKbps > 0)
        status.repairPercent = std::min(static_cast<int>(100 * link_->repairKbps(now) / status.sentKbps), 99);
    status.up = link_->outbound();
    status.down = link_->inbound();
    status.jitter = link_->inboundJitter();

    tellChanges(settings, status.video.wishKbps, now);
    return status;
}

Endpoint::Status Endpoint::statusWithoutLink(const Settings& settings, int videoLimitKbps) const {
    Status status;
    status.permittedKbps = settings.totalLimitKbps > 0 ? std::min(guessKbps_, settings.totalLimitKbps) : guessKbps_;
    status.audioKbps = planAudio(status.permittedKbps, allowance_);
    // With a guess of 1000 kbps and 40 kbps of audio, video gets 1000 * 0.8 - 40 = 760 kbps. A
    // very low guess gives 0, not a negative room.
    const double roomKbps = std::max(status.permittedKbps * kFirstVideoShare - status.audioKbps, 0.0);
    status.video = planVideo(roomKbps, videoLimitKbps, false, allowance_);
    return status;
}

void Endpoint::tellChanges(const Settings& settings, int wishKbps, TimePoint now) {
    if (settings.decoderCapacity && settings.decoderCapacity != toldCapacity_) {
        toldCapacity_ = settings.decoderCapacity;
        tell(DecoderCapacity{*toldCapacity_}, now);
    }

    // Starts from the rate last told, so a small change leaves the wishes equal and sends nothing.
    // After 1000 kbps, 1100 is not told but 1101 is. Slow drift adds up against the told rate and
    // gets through in the end.
    Wishes wishes{settings.receivesVideo, toldWishes_.videoKbps, settings.audioRepeats};
    if (std::abs(wishKbps - wishes.videoKbps) > wishes.videoKbps * kWishTolerance)
        wishes.videoKbps = static_cast<uint16_t>(std::min<int>(wishKbps, Allowance::kUnlimited));
    if (wishes == toldWishes_) return;
    toldWishes_ = wishes;
    tell(wishes, now);
}

}  // namespace vuder::media
