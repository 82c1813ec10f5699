// Shares each member's downlink out among the senders, and tells each sender what came of that.

#include <algorithm>

#include "server/relay/room.h"

namespace vuder::media {
namespace {

/// The downlink that lets one talker send at full quality.
constexpr double kKbpsPerTalker = 340;

}  // namespace

// The first pass brings the gates up to date, because the second one reads them. An allowance
// starts as a copy of the last, which keeps the video limits that `planVideo` leaves untouched. It
// is stored only when it is also told, so a change that meets a link that is not up still counts
// as a change at the next plan.
void Room::plan(TimePoint now) {
    for (const auto& [uid, receiver] : members_) planDownlink(*receiver, now);
    for (const auto& [uid, sender] : members_) {
        Allowance allowance = sender->allowance;
        allowance.videoStopped = sender->gate.stopped();
        planVideo(*sender, allowance, now);
        planAudio(*sender, allowance);
        if (allowance == sender->allowance || !sender->link.up()) continue;
        sender->allowance = allowance;
        sender->tell(allowance, now);
    }
}

void Room::planDownlink(Member& receiver, TimePoint now) {
    int senders = 0;
    double largestWishKbps = 0;
    for (const auto& [uid, sender] : members_) {
        if (uid == receiver.uid || !receiver.wishes.receivesVideo || !sender->sends(Stream::Video, now)) continue;
        ++senders;
        largestWishKbps = std::max<double>(largestWishKbps, sender->wishes.videoKbps);
    }
    // The video room is split evenly, so the largest wish has to fit into each share: wishes of
    // 300, 800 and 500 kbps make a demand of 3 * 800 = 2400.
    receiver.link.demand(senders * largestWishKbps, kKbpsPerTalker * static_cast<double>(members_.size() - 1), now);
    // A stopped gate is updated even when nobody sends, or it could not open again.
    if (receiver.link.up() && (senders > 0 || receiver.gate.stopped()))
        receiver.gate.update(videoShareKbps(receiver, nullptr, now), now);
}

/// `sender` counts among the senders even before he has begun.
double Room::videoShareKbps(const Member& receiver, const Member* sender, TimePoint now) const {
    const auto senders = std::ranges::count_if(members_, [&](const auto& entry) {
        return entry.first != receiver.uid && (entry.second.get() == sender || entry.second->sends(Stream::Video, now));
    });
    // With nobody sending, the divisor is 1 and the share is the whole room.
    return receiver.link.videoRoomKbps(0, now) / std::max(static_cast<double>(senders), 1.0);
}

void Room::planVideo(const Member& sender, Allowance& allowance, TimePoint now) {
    std::vector<Viewer> viewers;
    std::vector<Member::Subscription*> subscriptions;
    for (const auto& [uid, receiver] : members_) {
        if (uid == sender.uid || !receiver->takesVideo()) continue;
        Member::Subscription& subscription = receiver->subscriptions[sender.uid];
        viewers.push_back({videoShareKbps(*receiver, &sender, now), subscription.wanted == Stream::Thumbnail});
        subscriptions.push_back(&subscription);
    }
    // The last limits stay, so that a viewer who comes back is not met by a flood.
    if (viewers.empty()) return;

    // Each viewer brings his last choice along, and it sets his threshold. With a wish of 1000, a
    // thumbnail on offer and rooms of 900 and 400, the second viewer is below 900 * 0.5 and gets
    // the thumbnail; the limits become 896 and 400. With a room of 500 he would keep whichever
    // stream he had.
    chooseStreams(viewers, sender.wishes.videoKbps, sender.sends(Stream::Thumbnail, now));
    for (size_t index = 0; index < viewers.size(); ++index)
        subscriptions[index]->wanted = viewers[index].thumbnail ? Stream::Thumbnail : Stream::Video;
    allowance.videoKbps = rateLimit(viewers, false);
    allowance.thumbnailKbps = rateLimit(viewers, true);
}

void Room::planAudio(const Member& sender, Allowance& allowance) const {
    allowance.audioRepeat = 0;
    allowance.audioLinkKbps = Allowance::kUnlimited;
    for (const auto& [uid, receiver] : members_) {
        if (uid == sender.uid || !receiver->link.up()) continue;
        // There is another member here, so the divisor is at least 1. A target of 600 in a call of
        // four gives 200; one of 1500 is capped at 340 and then rounded down to 336.
        const double shareKbps = receiver->link.congestion().targetKbps() / static_cast<double>(members_.size() - 1);
        allowance.audioLinkKbps = std::min(allowance.audioLinkKbps, coarseKbps(std::min(shareKbps, kKbpsPerTalker)));
        allowance.audioRepeat = std::max(allowance.audioRepeat, receiver->wishes.audioRepeatOf(sender.uid));
    }
}

}  // namespace vuder::media
