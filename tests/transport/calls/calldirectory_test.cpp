/*
 * Drives the server's call directory directly, with no network or client. The fixture is the
 * directory's listener: a test hands in a signal, a connection change or a jump of the clock, and
 * compares the ordered list of sender, type and receiver that comes back. `sid` names the call
 * that later signals belong to and is set by `start`, while `packets` holds just the output of the
 * latest step. `relayed` keeps the members as of the last reported change.
 */
#include "server/calldirectory.h"

#include <gmock/gmock.h>
#include <vuder/clock.h>
#include <vuder/random.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using vuder::wire::Json;
using enum vuder::wire::CallSignal;

namespace {

using Type = vuder::wire::CallSignal;
// Stands for the server itself, as sender or as receiver. As an entry in a member list it must be
// ignored.
constexpr int64_t kServer = -1;

/// Who sent what to whom.
struct Sent {
    int64_t from;
    Type type;
    int64_t to;

    bool operator==(const Sent&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Sent& sent) {
        return out << sent.from << " -" << static_cast<int>(sent.type) << "-> " << sent.to;
    }
};
using Signals = std::vector<Sent>;

class CallDirectoryTest : public testing::Test, vuder::server::CallDirectory::Listener {
protected:
    /// What the directory sends because of `cause`; the packets themselves are in `packets`.
    Signals after(const std::function<void()>& cause) {
        // Output of earlier steps is dropped here, so a test must look into `packets` before it
        // sends again.
        packets.clear();
        cause();
        Signals sent;
        for (const auto& packet : packets) sent.push_back({packet.from, static_cast<Type>(packet.type), packet.to});
        return sent;
    }

    // Each call gets a fresh uuid unless the test passes one, so sending the same thing twice
    // counts as two signals and not as a repetition.
    Signals send(int64_t from, Type type, int64_t to, Json info = {}, std::string uuid = makeUuid()) {
        return after([&] {
            directory.onSignal({1, 0, from, to, 0, uuid, static_cast<int>(type), sid, {{"media", 2}}, info});
        });
    }

    // Moves the clock instead of sleeping, then lets the directory act on what is overdue, so a
    // wait of 600 s takes no real time.
    Signals wait(std::chrono::seconds time) {
        QRVClock::advance(time);
        return after([&] { directory.expire(); });
    }

    // User 1 asks for a session id and invites with it. With a user as `to` this is a one-to-one
    // call; with `kServer` it is a multiparty call whose invited users stand in `info` under
    // "members".
    Signals start(int64_t to, Json info = {}) {
        send(1, SidRequest, kServer);
        sid = packets.at(0).session_id;
        info["relays"] = {"relay:1"};
        return send(1, Invite, to, info);
    }

    Signals operate(int64_t from, const char* op, std::vector<int> users) {
        return send(from, MemberOperation, kServer, {{"op", op}, {"members", users}});
    }

    void deliver(const QRVSignalPacket& packet) override { packets.push_back(packet); }
    // Not cleared between steps: when no change is reported, the former list stays.
    void onMembersChanged(int64_t sessionId) override { relayed = directory.members(sessionId); }

    vuder::server::CallDirectory directory{*this};
    int64_t sid = 0;
    std::vector<QRVSignalPacket> packets;
    std::vector<int64_t> relayed;
};

TEST_F(CallDirectoryTest, SessionIdBelongsToWhoeverAskedForIt) {
    send(1, SidRequest, kServer, {}, "same");
    sid = packets.at(0).session_id;
    EXPECT_GT(sid, 0);
    // The same uuid from the same user is a repeated request and gets the same id; the request
    // after it has a new uuid and gets another id.
    send(1, SidRequest, kServer, {}, "same");
    EXPECT_EQ(packets.at(0).session_id, sid);
    send(1, SidRequest, kServer);
    EXPECT_NE(packets.at(0).session_id, sid);

    // The session id was given to user 1, so user 3 cannot open a call with it.
    EXPECT_EQ(send(3, Invite, 2), (Signals{{kServer, Reject, 3}}));
    EXPECT_EQ(packets[0].info["reason"]["code"], 4);
}

TEST_F(CallDirectoryTest, OneToOneSignalsPassOnlyBetweenTheParties) {
    EXPECT_EQ(start(2), (Signals{{1, Invite, 2}}));
    // User 3 is a stranger to this call. His End is dropped without an answer, while his Accept is
    // answered with an End to himself, and neither reaches user 1.
    EXPECT_EQ(send(3, End, 1), Signals{});
    EXPECT_EQ(send(3, Accept, 1), (Signals{{kServer, End, 3}}));
    EXPECT_EQ(send(3, Invite, kServer), (Signals{{kServer, Reject, 3}}));
    EXPECT_EQ(send(1, Invite, 3), Signals{});
    // User 2 is still ringing and joins the list only with his Accept.
    EXPECT_THAT(relayed, ElementsAre(1));

    EXPECT_EQ(send(2, Accept, 1), (Signals{{2, Accept, 1}}));
    EXPECT_EQ(wait(600s), Signals{});
    EXPECT_THAT(relayed, ElementsAre(1, 2));
    EXPECT_EQ(send(2, End, 1), (Signals{{2, End, 1}}));
    EXPECT_THAT(relayed, IsEmpty());
}

TEST_F(CallDirectoryTest, OneToOneCallEndsOnlyInAWayThatThePeerHears) {
    start(2);
    // The reason here is a bare number, then a string, and at last the whole info is a string.
    // Each such signal is dropped and must leave the call as it was, which the Accept in between
    // and the two members at the end show.
    EXPECT_EQ(send(2, Reject, 1, {{"reason", 3}}), Signals{});
    send(2, Accept, 1);
    EXPECT_EQ(send(2, End, 1, {{"reason", "bye"}}), Signals{});
    EXPECT_EQ(send(2, End, 1, "bye"), Signals{});
    EXPECT_THAT(relayed, ElementsAre(1, 2));

    EXPECT_EQ(send(2, End, kServer), (Signals{{kServer, End, 1}}));
    EXPECT_THAT(relayed, IsEmpty());
}

TEST_F(CallDirectoryTest, MemberWithoutAConnectionIsGivenUpAfterTwentySeconds) {
    start(2);
    send(2, Accept, 1);
    directory.onDisconnected(2);
    EXPECT_EQ(wait(15s), Signals{});
    // Coming back with the same session after 15 s stops the countdown, so the next 60 s pass
    // quietly. The second loss of connection starts again from zero and needs the full 20 s.
    EXPECT_EQ(after([&] { directory.onConnected(2, sid); }), Signals{});
    EXPECT_EQ(wait(60s), Signals{});

    directory.onDisconnected(2);
    EXPECT_EQ(wait(20s), (Signals{{kServer, End, 1}}));
    EXPECT_EQ(after([&] { directory.onConnected(2, sid); }), (Signals{{kServer, End, 2}}));
}

TEST_F(CallDirectoryTest, MemberWhoComesBackWithoutHisCallHasLeftIt) {
    start(2);
    send(2, Accept, 1);
    // Session 0 says that the client no longer knows of a call, so the peer is told at once,
    // without the twenty seconds of grace.
    EXPECT_EQ(after([&] { directory.onConnected(1, 0); }), (Signals{{kServer, End, 2}}));
}

TEST_F(CallDirectoryTest, MultipartyPictureFollowsEveryChange) {
    // Only 2, 3 and 4 are invited: the caller himself, the server's number and the string are left
    // out. The caller hears that he is accepted before the invitations go out, and gets the
    // picture last.
    EXPECT_EQ(start(kServer, {{"members", {2, 3, 4, 1, -1, "x"}}}), (Signals{{kServer, Accept, 1},
                                                                             {kServer, Invite, 2},
                                                                             {kServer, Invite, 3},
                                                                             {kServer, Invite, 4},
                                                                             {kServer, MemberState, 1}}));
    EXPECT_EQ(packets[1].option["media"], 2);
    EXPECT_EQ(packets[1].info, Json::parse(R"({"op":"invite","opsrc":1,"members":[2,3,4],"relays":["relay:1"]})"));
    int64_t time = packets.back().info["lastChangeTime"];

    const Signals toBoth{{kServer, MemberState, 1}, {kServer, MemberState, 2}};
    // User 2 joins, user 3 is busy, and user 4 lets it ring for 30 s. Each change sends the new
    // picture to the two who are in the call by then.
    const std::function<Signals()> changes[] = {[&] { return send(2, Accept, kServer); },
                                                [&] { return send(3, Busy, kServer); }, [&] { return wait(30s); }};
    for (const auto& change : changes) {
        ASSERT_EQ(change(), toBoth);
        // `exchange` stores the new time and returns the old one, so this demands a strictly later
        // time for each change, however quickly they follow one another.
        EXPECT_LT(std::exchange(time, packets[0].info["lastChangeTime"]), packets[0].info["lastChangeTime"]);
    }
    EXPECT_EQ(send(4, Accept, kServer), (Signals{{kServer, End, 4}}));

    send(3, Invite, kServer);
    const Json picture = packets.back().info;
    // User 3 has joined by himself after being busy, so 1, 2 and 3 have state 4, while 4, whose
    // invitation ran out, has state 0.
    EXPECT_EQ(picture["states"], Json::parse(R"({"1":{"state":4,"i":1},"2":{"state":4,"i":2},
                                                 "3":{"state":4,"i":3},"4":{"state":0,"i":4}})"));
    EXPECT_EQ(send(3, Invite, kServer), (Signals{{kServer, Accept, 3}, {kServer, MemberState, 3}}));

    // `time` dates from before user 3 joined, so the answer is the full picture. The second
    // request carries the current time and gets an answer without states.
    send(2, StateSync, kServer, {{"lastChangeTime", time}});
    EXPECT_EQ(packets.at(0).info, picture);
    send(2, StateSync, kServer, picture);
    EXPECT_FALSE(packets.at(0).info.contains("states"));
}

TEST_F(CallDirectoryTest, OnlyMembersKickAndTheEndIsNoOlderThanThePicture) {
    start(kServer, {{"members", {2, 3}}});
    send(2, Accept, kServer);
    // User 3 is invited but has not accepted, and user 9 has no part in the call. Neither may
    // remove anyone.
    EXPECT_EQ(operate(3, "kick", {2}), Signals{});
    EXPECT_EQ(operate(9, "kick", {2}), Signals{});
    // These 190 changes come faster than the clock ticks, and since each needs a later time than
    // the one before, the picture's time runs ahead of the clock. The End below must still not
    // carry an earlier time than the picture.
    for (int uid = 10; uid < 200; ++uid) operate(1, "invite", {uid});  // Drives the picture's time ahead.

    ASSERT_EQ(operate(1, "kick", {2}), (Signals{{kServer, MemberState, 1}, {kServer, End, 2}}));
    EXPECT_EQ(packets[1].info, Json::parse(R"({"idx":2,"reason":{"code":2}})"));
    EXPECT_GE(packets[1].timestamp, packets[0].info["lastChangeTime"]);
    EXPECT_THAT(relayed, ElementsAre(1));
}

TEST_F(CallDirectoryTest, CallEndsWithItsLastMemberOrWhenItIsClosed) {
    start(kServer, {{"members", {2}}});
    // User 1 was the only one in the call, so his leaving ends it. User 2, who is still ringing,
    // gets Cancel and not End, and the session cannot be entered again.
    EXPECT_EQ(send(1, End, kServer), (Signals{{kServer, Cancel, 2}}));
    EXPECT_EQ(send(1, Invite, kServer), (Signals{{kServer, Reject, 1}}));

    start(2);
    send(2, Accept, 1);
    // Inviting a third user turns the one-to-one call into a multiparty call, so both parties now
    // get the picture.
    EXPECT_EQ(operate(2, "invite", {3}),
              (Signals{{kServer, Invite, 3}, {kServer, MemberState, 1}, {kServer, MemberState, 2}}));
    // `closeSession` ends the call for everyone although the signal is addressed to user 2 alone:
    // he gets End, and user 3, still ringing, gets Cancel.
    EXPECT_EQ(send(1, End, 2, {{"closeSession", true}}), (Signals{{kServer, End, 2}, {kServer, Cancel, 3}}));
    EXPECT_THAT(relayed, IsEmpty());
}

}  // namespace
