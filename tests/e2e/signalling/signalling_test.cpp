/*
 * Drives parties through one-to-one and multiparty calls on a test server and checks the events,
 * states and call details that each side shows, also when signals are lost, repeated, forged or
 * malformed. A test gives one party a command, awaits the events that follow on either side, and
 * compares their arguments, which mostly start with the call's id. Timeouts and repeats are
 * reached by advancing one party's clock. To show that something did not happen, a test first
 * awaits a later event and then looks at what is pending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness/party.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The numbers of the signals that these tests forge or lose.
enum Signal {
    // Unscoped, so that a value goes into Json as its plain number, both as a signal's type and as
    // the argument that picks which signal to lose.
    Invite = 1,
    SidRequest = 2,
    Accept = 6,
    Reject = 7,
    Cancel = 8,
    End = 9,
    Busy = 10,
    MemberOperation = 20,
    MemberState = 21,
    StateInfo = 31
};

using Uids = std::vector<int64_t>;

// Makes a condition for await() that holds only when the whole argument list is equal, so that
// events with other arguments do not satisfy it. The expected list is moved into the lambda, which
// may outlive the caller's temporary.
auto withArgs(Json expected) {
    return [expected = std::move(expected)](const Json& args) { return args == expected; };
}

struct OneToOneTest : testing::Test {
    /// Returns the call's id once it rings and the caller has heard so.
    int64_t ring(int media = kAudio) {
        alice.run("callOneOne", bob.uid, media);
        // Bob's invite alone does not show that Alice's side has got as far, hence the wait for
        // her log line as well.
        const int64_t sid = bob.await("onReceiveInvite")[0];
        alice.awaitLog("will fire recv_ring event");
        return sid;
    }

    /// Returns when all that `from` has sent so far has been delivered to `to`, since signals keep their order.
    static void flush(Party& from, Party& to) {
        from.run("sendCustomSignal", Json{{"to", to.uid}});
        // Takes one custom signal from the queue of `to`, so a test that also expects its own
        // custom signal must await that first.
        to.await("onReceiveCustomSignal");
    }

    /// Waits for a status sample that is taken from now on.
    static void awaitRunning(Party& party) {
        // Drops the other queued events too, so await those that matter before calling this.
        party.clearEvents();
        party.await("onCallStatus");
    }

    // Declared first, so that it runs before the parties connect and stops after they are gone.
    support::TestServer server;
    Party alice{server, 11};
    Party bob{server, 22};
};

TEST_F(OneToOneTest, CallRingsConnectsReportsItsStatusAndEnds) {
    alice.run("callOneOne", bob.uid, kVideo);
    const int64_t sid = alice.await("onCallStarted")[0];
    EXPECT_GT(sid, 0);
    EXPECT_EQ(alice.await("onRingStateChanged"), Json({5}));
    EXPECT_EQ(bob.await("onRingStateChanged"), Json({6}));
    EXPECT_EQ(bob.await("onReceiveInvite"), Json({sid, alice.uid, kVideo}));

    bob.run("accept");
    EXPECT_EQ(bob.await("onSendAccept"), Json({sid, alice.uid}));
    EXPECT_EQ(alice.await("onReceiveAccept"), Json({sid, bob.uid}));
    for (Party* party : {&alice, &bob}) {
        EXPECT_EQ(party->await("onCallConnected"), Json({sid}));
        EXPECT_EQ(party->await("onRingStateChanged"), Json::array({0}));
        party->await("onCallStatus");
        // The first status shows that samples come at all; the network figures may need further
        // samples before they are filled in.
        party->await("onCallStatus", [](const Json& args) { return args[0]["networkReachable"] == 1 && args[1] > 0; });
        EXPECT_EQ(party->state(), "InCall");
        EXPECT_GE(party->run("avgRTT"), 0);
    }

    alice.run("hangup");
    for (Party* party : {&alice, &bob}) {
        // An ordinary hang-up gives the code 0 to both sides, unlike a kick, which gives another.
        EXPECT_EQ(party->await("onCallEnd"), Json({sid, 0}));
        EXPECT_EQ(party->state(), "Idle");
    }
}

TEST_F(OneToOneTest, CallPlacedStraightAfterHangupIsNotHarmedByTheCleanUp) {
    const int64_t first = connect(alice, bob, kVideo);

    // Handed over together, so that the second call is placed before the first has been cleaned up
    // on Alice's side.
    alice.runTogether({Json::array({"hangup"}), {"callOneOne", bob.uid, kVideo}});
    EXPECT_EQ(bob.await("onCallEnd")[0], first);
    const int64_t second = bob.await("onReceiveInvite")[0];
    EXPECT_NE(second, first);
    bob.run("accept");

    for (Party* party : {&alice, &bob}) {
        EXPECT_EQ(party->await("onCallConnected"), Json({second}));
        // A fresh sample gives a late clean-up time to do its harm; a negative round trip would
        // then show that the session is gone.
        awaitRunning(*party);
        EXPECT_GE(party->run("avgRTT"), 0) << "the video engine has lost its session";
    }
}

TEST_F(OneToOneTest, RejectAndCancelEndTheRingingOnBothSides) {
    const int64_t rejected = ring();
    bob.run("reject");
    EXPECT_EQ(bob.await("onSendReject"), Json({rejected, alice.uid}));
    EXPECT_EQ(alice.await("onReceiveReject"), Json({rejected, bob.uid, 0}));

    // Ringing again with the same two parties also proves that the rejection left both free for a
    // new call.
    const int64_t canceled = ring();
    alice.run("cancel");
    EXPECT_EQ(alice.await("onSendCancel"), Json({canceled, bob.uid}));
    EXPECT_EQ(bob.await("onReceiveCancel"), Json({canceled, alice.uid}));
    EXPECT_EQ(alice.state(), "Idle");
    EXPECT_EQ(bob.state(), "Idle");
}

TEST_F(OneToOneTest, ThirdCallerHearsBusy) {
    Party carol(server, 33);
    const int64_t sid = connect(alice, bob);

    carol.run("callOneOne", bob.uid, kAudio);
    // The call id in front is not compared, as Carol's failed call has an id that this test does
    // not otherwise learn.
    EXPECT_EQ(carol.await("onReceiveBusy")[1], bob.uid);
    EXPECT_EQ(carol.state(), "Idle");
    // Bob must still be in the call with Alice, under its own id.
    EXPECT_EQ(bob.run("getCallInfo")["sid"], sid);
    EXPECT_EQ(bob.pending("onReceiveInvite"), 0u);
}

TEST_F(OneToOneTest, CalleeWhoDoesNotAnswerRejectsAfterTheRingTimeout) {
    const int64_t sid = ring();
    // Only Bob's clock moves, so the rejection cannot come from the caller's timeout, which takes
    // 30 seconds on Alice's clock.
    bob.advance(29s);
    EXPECT_EQ(bob.await("onCalledTimeout"), Json({sid, alice.uid}));
    EXPECT_EQ(alice.await("onReceiveReject"), Json({sid, bob.uid, 0}));
}

TEST_F(OneToOneTest, CallerWhoGetsNoAnswerCancelsAfterTheCallingTimeout) {
    const int64_t sid = ring();
    // Here only Alice's clock moves, so Bob's shorter timeout does not get in first.
    alice.advance(30s);
    EXPECT_EQ(alice.await("onCallingTimeout"), Json({sid, bob.uid}));
    EXPECT_EQ(bob.await("onReceiveCancel"), Json({sid, alice.uid}));
}

TEST_F(OneToOneTest, LostRequestIsRepeatedAndARepeatedInviteRingsOnce) {
    alice.run("loseNextSent", SidRequest);
    alice.run("callOneOne", bob.uid, kAudio);
    // Time may move only after the loss is confirmed; otherwise the repeat could be the one that
    // is lost.
    alice.await("signalLost");
    alice.advance(3s);
    const int64_t sid = bob.await("onReceiveInvite")[0];

    // An invite for the call that already rings, under a new uuid. Its first copy is recognised by
    // the session, the second by the uuid "again", so sending it twice reaches both checks.
    const Json invite{{"type", Invite},
                      {"to", bob.uid},
                      {"session_id", sid},
                      {"uuid", "again"},
                      {"info", {{"relays", {server.address()}}}}};
    alice.run("sendCallSignal", invite);
    alice.run("sendCallSignal", invite);
    bob.awaitLog("repeated invite signal");
    bob.awaitLog("duplicated signal:again");

    bob.run("accept");
    alice.await("onCallConnected");
    // Looked at after connecting, when the log lines have shown that both copies were handled.
    EXPECT_EQ(bob.pending("onReceiveInvite"), 0u);
}

TEST_F(OneToOneTest, CustomSignalArrivesUnchangedWithTheTrueSender) {
    // Mixes an unknown type, a fraction, a null and text beyond ASCII, any of which a careless
    // conversion would change. The sender 99 is false on purpose.
    Json signal{{"type", 77},
                {"from", 99},
                {"to", bob.uid},
                {"session_id", 5},
                {"uuid", "mine"},
                {"option", {1, 2.5, nullptr}},
                {"info", {{"text", "grüß 你"}}}};
    alice.run("sendCustomSignal", signal);
    // The one permitted difference: 99 must arrive as Alice's own 11.
    signal["from"] = alice.uid;
    EXPECT_EQ(bob.await("onReceiveCustomSignal")[0], signal);
}

TEST_F(OneToOneTest, ForgedAndMistypedSignalsLeaveTheCallIntact) {
    Party mallory(server, 66);
    const int64_t sid = connect(alice, bob);
    const auto toBob = [&](int type, int64_t from, const Json& info) {
        return Json{{"type", type}, {"from", from}, {"to", bob.uid}, {"session_id", sid}, {"info", info}};
    };
    // A member list in which Bob, user 22, has state 0; believing it would take him out of the
    // call.
    const Json bobHasLeft{{"lastChangeTime", 1}, {"states", {{"22", {{"state", 0}, {"i", 1}}}}}};

    // Two claimed senders times four types make eight signals, each of which would end or alter
    // the call if the claim were believed.
    for (const int64_t claimed : {alice.uid, kServer}) {
        for (const int type : {End, Cancel, MemberState, StateInfo}) {
            mallory.run("sendCallSignal", toBob(type, claimed, bobHasLeft));
        }
    }
    // Asks the server itself to remove Bob, with Alice named as the one who wants it.
    mallory.run("sendCallSignal", Json{{"type", MemberOperation},
                                       {"to", kServer},
                                       {"session_id", sid},
                                       {"info", {{"op", "kick"}, {"opsrc", alice.uid}, {"members", {bob.uid}}}}});
    mallory.run("sendCallSignal",
                Json{{"type", Invite}, {"to", bob.uid}, {"session_id", 5}, {"info", {{"relays", 7}}}});
    // Alice is truly in the call, but that does not entitle her to speak for the server.
    alice.run("sendCallSignal", toBob(MemberState, kServer, bobHasLeft));
    // From here on the sender is the real peer, so it is the shape of the contents that must be
    // caught: numbers for relay addresses, text for a reason, and text where an object belongs.
    alice.run("sendCallSignal", toBob(Accept, 0, {{"relays", {1, 2}}}));
    alice.run("sendCallSignal", toBob(Reject, 0, {{"reason", "none"}}));
    alice.run("sendCallSignal", toBob(Busy, 0, "text"));
    alice.run("sendCallSignal", toBob(End, 0, {{"reason", "none"}}));
    // Both senders are flushed, since order is kept per sender; without this the checks below
    // could pass before the signals had arrived.
    flush(mallory, bob);
    flush(alice, bob);

    awaitRunning(bob);
    EXPECT_EQ(bob.run("getCallInfo")["peer"], alice.uid);
    // Ending the call in the normal way shows that the signalling between the two still works, not
    // just Bob's local state.
    bob.run("hangup");
    EXPECT_EQ(alice.await("onCallEnd"), Json({sid, 0}));
}

TEST_F(OneToOneTest, DestroyingTheFacadeWhileCallingEndsThePeersCall) {
    const int64_t sid = ring(kVideo);
    alice.quit();
    EXPECT_EQ(bob.await("onCallEnd"), Json({sid, 0}));
}

TEST_F(OneToOneTest, DestroyingTheFacadeWhileCalledEndsThePeersCall) {
    const int64_t sid = ring(kVideo);
    bob.quit();
    EXPECT_EQ(alice.await("onCallEnd"), Json({sid, 0}));
}

TEST_F(OneToOneTest, DestroyingTheFacadeInACallEndsThePeersCall) {
    const int64_t sid = connect(alice, bob, kVideo);
    alice.run("destroy");
    // After destroy Alice's program still reports events, so her own end can be checked, whereas
    // the tests with quit() look at the peer alone.
    EXPECT_EQ(alice.await("onCallEnd"), Json({sid, 0}));
    EXPECT_EQ(bob.await("onCallEnd"), Json({sid, 0}));

    // An operation that is still queued must not find the engines gone.
    bob.runTogether({{"callOneOne", alice.uid, kVideo}, Json::array({"destroy"})});
}

TEST_F(OneToOneTest, FacadeThatOutlivesMainIsClosedWithoutTheStoppedQueues) {
    connect(alice, bob, kVideo);
    alice.run("destroyOnlyAtExit");
    // Closing the input lets the program run to its exit with the facade still alive. The event's
    // argument tells whether the call manager was closed on the way out.
    alice.process().closeInput();
    EXPECT_EQ(alice.await("exiting"), Json({true})) << "the call manager was left unclosed";
}

TEST_F(OneToOneTest, ServerThatHasForgottenTheCallEndsItOnReconnect) {
    const int64_t sid = connect(alice, bob);
    // The restarted server no longer knows the call, so both sides must end it by themselves. The
    // code is left open and only the id is compared.
    server.kill();
    server.start();
    for (Party* party : {&alice, &bob}) EXPECT_EQ(party->await("onCallEnd")[0], sid);
}

TEST_F(OneToOneTest, UploadedLogReachesTheServer) {
    support::writeFile(alice.workDirectory() / "old.log", "what happened");
    alice.run("uploadLog", (alice.workDirectory() / "old.log").string());
    EXPECT_EQ(alice.await("logUploaded"), Json({200}));
    EXPECT_THAT(server.stored("logs"), testing::ElementsAre("what happened"));
}

// Inherits the parties and helpers of the one-to-one fixture; its tests are not run again.
struct MultipartyTest : OneToOneTest {
    Party carol{server, 33};
};

TEST_F(MultipartyTest, MembersAreInvitedJoinByIdLeaveAndAreClosedOut) {
    alice.run("callMultiparty", Uids{bob.uid}, kVideo);
    // The caller is connected at once, before anybody has accepted.
    const int64_t sid = alice.await("onCallConnected")[0];
    EXPECT_EQ(alice.await("onFirstMemberConnected"), Json({sid}));
    // The invite names the server as the peer, not Alice as in a one-to-one call.
    EXPECT_EQ(bob.await("onReceiveInvite"), Json({sid, kServer, kVideo}));
    bob.run("accept");
    // Alice's condition picks out the event for Bob's joining, while Bob's own first event lists
    // everyone present, himself included.
    alice.await("onMembersJoin", withArgs({Uids{bob.uid}, sid}));
    EXPECT_EQ(bob.await("onMembersJoin"), Json({Uids{alice.uid, bob.uid}, sid}));

    carol.run("joinMultiparty", sid, kAudio);
    EXPECT_EQ(carol.await("onCallStarted"), Json({sid, kServer}));
    for (Party* party : {&alice, &bob, &carol}) awaitMembers(*party, {alice.uid, bob.uid, carol.uid});

    alice.run("hangup");
    for (Party* party : {&bob, &carol}) EXPECT_EQ(party->await("onMembersLeave"), Json({Uids{alice.uid}, sid}));

    // Closes the call for Bob as well, where an ordinary hang-up would have left him in it.
    carol.run("hangupAndCloseSession");
    EXPECT_EQ(bob.await("onCallEnd")[0], sid);
    // The event came once, at the start, and was not repeated when Bob and Carol joined.
    EXPECT_EQ(alice.pending("onFirstMemberConnected"), 0u);

    alice.run("joinMultiparty", sid, kAudio);
    // The id is no longer valid, so joining is refused with a code other than the 0 of a callee's
    // refusal.
    EXPECT_NE(alice.await("onReceiveReject")[2], 0) << "the call is gone";
}

TEST_F(MultipartyTest, KickedMemberIsToldWhyAndCanBeInvitedAgain) {
    const int64_t sid = connectAll(alice, {&bob, &carol});

    alice.run("kickMultiparty", Uids{carol.uid}, sid);
    EXPECT_NE(carol.await("onCallEnd")[1], 0);
    EXPECT_EQ(bob.await("onMembersLeave"), Json({Uids{carol.uid}, sid}));

    // Bob invites her, so the right to do so does not rest with the one who started the call or
    // did the kicking.
    bob.run("inviteMultiparty", Uids{carol.uid}, sid);
    EXPECT_EQ(carol.await("onReceiveInvite")[0], sid);
    carol.run("accept");
    for (Party* party : {&alice, &bob, &carol}) awaitMembers(*party, {alice.uid, bob.uid, carol.uid});
    awaitRunning(carol);
}

TEST_F(MultipartyTest, InvitingAThirdUserUpgradesAOneToOneCall) {
    const int64_t sid = connect(alice, bob, kVideo);

    bob.run("inviteMultiparty", Uids{carol.uid}, sid);
    EXPECT_EQ(carol.await("onReceiveInvite"), Json({sid, kServer, kVideo}));
    carol.run("accept");
    for (Party* party : {&alice, &bob, &carol}) {
        awaitMembers(*party, {alice.uid, bob.uid, carol.uid});
        EXPECT_EQ(party->run("getCallInfo")["mode"], 2);
        // Alice and Bob began with each other as peers; after the upgrade the server takes that
        // place for all three.
        EXPECT_EQ(party->run("getCallInfo")["peer"], kServer);
    }

    // In a one-to-one call this would have ended it for Alice too; now it goes on with two
    // members.
    bob.run("hangup");
    for (Party* party : {&alice, &carol}) awaitMembers(*party, {alice.uid, carol.uid});
}

TEST_F(MultipartyTest, LostPictureIsMendedByTheNextStateSync) {
    const int64_t sid = connectAll(alice, {&bob, &carol});

    // Set before Carol leaves, so that the signal lost is the one that tells of her leaving.
    alice.run("loseNextReceived", MemberState);
    carol.run("hangup");
    // Wait for the loss before moving the clock, or the answer to the state sync might be lost in
    // its place.
    alice.await("signalLost");
    alice.advance(5s);
    EXPECT_EQ(alice.await("onMembersLeave"), Json({Uids{carol.uid}, sid}));
}

TEST_F(MultipartyTest, KickedMemberWhoMissesTheEndHangsUpAfterTheNextStateSync) {
    const int64_t sid = connectAll(alice, {&bob, &carol});

    carol.run("loseNextReceived", End);
    alice.run("kickMultiparty", Uids{carol.uid}, sid);
    carol.await("signalLost");
    carol.advance(5s);
    // The end that she worked out for herself is matched by id alone; its code is left open.
    EXPECT_EQ(carol.await("onCallEnd")[0], sid);
}

}  // namespace
