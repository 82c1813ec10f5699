#pragma once

#include <memory>

#include "server/relay/member.h"

namespace vuder::media {

/// The members of one call and the forwarding between them.
class Room {
public:
    /// The users who belong to the call at this moment, whether or not they have come to the relay.
    using Roster = std::function<std::vector<int64_t>()>;
    using Members = std::map<int64_t, std::unique_ptr<Member>>;

    explicit Room(Roster roster) : roster_(std::move(roster)) {}

    /// There must be no member of that user.
    Member& add(std::unique_ptr<Member> member, TimePoint now);
    void remove(int64_t uid);
    const Members& members() const { return members_; }
    /// The members who have left the call or have been silent for too long. Drops the data held for those who left.
    std::vector<int64_t> departed(TimePoint now);

    void poll(TimePoint now);

    void forwardAudio(const Member& sender, ByteSpan packet, TimePoint now);
    void forwardVideo(Member& sender, const Frame& frame, TimePoint now);
    void forwardData(const Member& sender, const shared_const_buffer& body, TimePoint now);
    bool hasRoomForData(const Member& sender) const;
    void passKeyFrameRequest(Member& requester, int64_t senderUid, TimePoint now);

private:
    /// Data for a user who belongs to the call and is still on his way to the relay.
    struct HeldData {
        std::vector<Frame> frames;
        size_t bytes = 0;
    };

    void plan(TimePoint now);
    void planDownlink(Member& receiver, TimePoint now);
    void planVideo(const Member& sender, Allowance& allowance, TimePoint now);
    void planAudio(const Member& sender, Allowance& allowance) const;
    double videoShareKbps(const Member& receiver, const Member* sender, TimePoint now) const;

    Roster roster_;
    Members members_;
    std::map<int64_t, HeldData> held_;
    TimePoint nextPlanAt_;
};

}  // namespace vuder::media
