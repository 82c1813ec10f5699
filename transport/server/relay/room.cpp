/*
 * Forwards what one member sends to the others and treats each kind differently. Audio goes out at
 * once or not at all. Video follows a subscription per receiver and sender: the plan sets
 * `wanted`, and `current` follows at the next key frame. Data goes by the roster and waits in
 * `held_` for users who belong to the call but have no member yet. `departed` only names members,
 * and the caller then has to remove them.
 */
#include "server/relay/room.h"

#include <algorithm>

namespace vuder::media {
namespace {

/// A client gives a call up after a minute of silence.
constexpr Duration kForgetAfter = 75s;
constexpr Duration kPlanInterval = 200ms;

/// A key frame costs every viewer, so one viewer cannot have them at any rate.
constexpr Duration kAskInterval = 700ms;
constexpr Duration kPassInterval = 200ms;

constexpr size_t kMaxWaitingDataBytes = 32 << 20;

void askForKeyFrame(Member& sender, const Member& requester, Stream stream, TimePoint now) {
    if (sender.link.up())
        sender.tell(KeyFrameRequest{requester.uid, stream == Stream::Thumbnail, requester.decoderCapacity}, now);
}

void offerVideo(Member& sender, Member& receiver, const Frame& frame, TimePoint now) {
    Member::Subscription& subscription = receiver.subscriptions[sender.uid];
    if (!receiver.takesVideo()) return subscription.current.reset();

    const Stream stream = frame.lane.stream;
    // A switch waits for a key frame, as the frames after it build on it. A viewer moved from
    // Video to Thumbnail goes on getting Video until a Thumbnail key frame comes. Both go out on
    // the Video lane, so for him it stays one stream.
    if (stream == subscription.wanted && frame.key) {
        subscription.current = stream;
        subscription.nextAskAt = now;
    }
    if (stream == subscription.current &&
        !receiver.link.sendFrame({{Stream::Video, sender.uid}, frame.key, frame.body}, now))
        subscription.current.reset();

    // A refused frame empties `current`, which stops the stream until the next key frame and leads
    // to a request here. After a request at 0 ms the next can go at 700 ms.
    if (stream == subscription.wanted && stream != subscription.current && now >= subscription.nextAskAt) {
        subscription.nextAskAt = now + kAskInterval;
        askForKeyFrame(sender, receiver, stream, now);
    }
}

}  // namespace

Member& Room::add(std::unique_ptr<Member> member, TimePoint now) {
    // Extracting the entry hands the held frames over only once, in the order they came.
    if (auto held = held_.extract(member->uid))
        for (Frame& frame : held.mapped().frames) member->link.sendFrame(std::move(frame), now);
    return *(members_[member->uid] = std::move(member));
}

void Room::remove(int64_t uid) {
    members_.erase(uid);
    // Otherwise a user who comes back would meet the stream state of his last stay.
    for (const auto& [other, member] : members_) member->subscriptions.erase(uid);
}

std::vector<int64_t> Room::departed(TimePoint now) {
    const std::vector<int64_t> roster = roster_();
    const auto left = [&](int64_t uid) { return std::ranges::find(roster, uid) == roster.end(); };
    std::erase_if(held_, [&](const auto& entry) { return left(entry.first); });

    std::vector<int64_t> uids;
    for (const auto& [uid, member] : members_)
        if (left(uid) || now - member->link.lastHeard() > kForgetAfter) uids.push_back(uid);
    return uids;
}

void Room::poll(TimePoint now) {
    if (now >= nextPlanAt_) {
        nextPlanAt_ = now + kPlanInterval;
        plan(now);
    }
    for (const auto& [uid, member] : members_) member->link.poll(now);
}

void Room::forwardAudio(const Member& sender, ByteSpan packet, TimePoint now) {
    for (const auto& [uid, receiver] : members_) {
        if (uid == sender.uid || !receiver->reachable(now)) continue;
        receiver->link.sendAudio(sender.uid, packet, receiver->wishes.audioRepeatOf(sender.uid), now);
    }
}

void Room::forwardVideo(Member& sender, const Frame& frame, TimePoint now) {
    for (const auto& [uid, receiver] : members_)
        if (uid != sender.uid) offerVideo(sender, *receiver, frame, now);
}

void Room::forwardData(const Member& sender, const shared_const_buffer& body, TimePoint now) {
    const auto envelope = parseEnvelope(body.span());
    if (!envelope) return;

    const Frame frame{{Stream::Data, sender.uid}, false, body};
    for (const int64_t uid : roster_()) {
        if (uid == sender.uid || uid != envelope->to.value_or(uid)) continue;
        if (const auto member = members_.find(uid); member != members_.end()) {
            member->second->link.sendFrame(frame, now);
        } else if (HeldData& held = held_[uid]; held.bytes < kMaxWaitingDataBytes) {
            // The limit is checked before adding, so the last frame may go past 32 MiB. After
            // that, new frames for this user are dropped and the older ones kept.
            held.frames.push_back(frame);
            held.bytes += footprintOf(frame);
        }
    }
}

bool Room::hasRoomForData(const Member& sender) const {
    return std::ranges::all_of(members_, [&](const auto& entry) {
        return entry.first == sender.uid ||
               entry.second->link.frames().backlog(FrameSender::Kind::Data) < kMaxWaitingDataBytes;
    });
}

void Room::passKeyFrameRequest(Member& requester, int64_t senderUid, TimePoint now) {
    const auto sender = members_.find(senderUid);
    if (sender == members_.end() || senderUid == requester.uid) return;
    Member::Subscription& subscription = requester.subscriptions[senderUid];
    if (now < subscription.nextPassAt) return;
    // Counted for each pair of requester and sender: of requests at 0, 150 and 210 ms, the first
    // and the third pass.
    subscription.nextPassAt = now + kPassInterval;
    askForKeyFrame(*sender->second, requester, subscription.wanted, now);
}

}  // namespace vuder::media
