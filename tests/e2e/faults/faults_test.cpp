// What goes wrong around a call: a party or the server dies, devices go, the host misbehaves. Each ends in a call that
// goes on or ends with its event, and the next call works.

#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "e2e/harness/party.h"
#include "e2e/harness/room.h"
#include "support/files.h"
#include "support/wait.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr double kLongerThanAnyTestSeconds = 150;
/// For what takes a loaded machine long under a sanitizer: a hundred operations, and ending what they left.
constexpr std::chrono::seconds kSlowDeadline{120};

struct FaultTest : testing::Test, TwoRooms {
    FaultTest() : TwoRooms(kLongerThanAnyTestSeconds) {}

    /// Returns the call's id once each hears the other.
    int64_t connectHearing(Party& caller, Party& callee, int media = kAudio) {
        for (Party* party : {&caller, &callee}) party->run("resetMedia");
        const int64_t sid = connect(caller, callee, media);
        awaitSound(caller, callee);
        awaitSound(callee, caller);
        return sid;
    }

    void hangUp(Party& party, Party& peer) {
        party.run("hangup");
        for (Party* each : {&party, &peer}) each->awaitState("Idle");
    }

    /// A call between them connects, carries sound both ways, and pictures too in a video call, and ends.
    void nextCallWorks(Party& caller, Party& callee, int media = kAudio) {
        for (Party* party : {&caller, &callee}) party->clearEvents();
        connectHearing(caller, callee, media);
        if (media == kVideo) {
            awaitPicture(caller, callee);
            awaitPicture(callee, caller);
        }
        hangUp(caller, callee);
    }

    /// The call goes on: status comes for some seconds.
    static void callGoesOn(Party& party) {
        party.clearEvents();
        for (int second = 0; second < 3; ++second) party.await("onCallStatus");
        EXPECT_EQ(party.state(), "InCall");
    }
};

TEST_F(FaultTest, KilledPeerEndsTheCallAndTheNextCallWorks) {
    Room carolsRoom{support::slice(talk, 20)};
    const auto carol = std::make_unique<Party>(server, 33, carolsRoom.environment());
    const int64_t sid = connectHearing(alice, *carol);
    // The server ends the call for her once he has been gone for 20 s.
    carol->kill();
    EXPECT_EQ(alice.await("onCallEnd")[0], sid);
    nextCallWorks(alice, bob);
}

TEST_F(FaultTest, ServerThatIsRestartedEndsTheCallAndTheNextCallWorks) {
    const int64_t sid = connectHearing(alice, bob);
    server.kill();
    server.start();
    for (Party* party : {&alice, &bob}) EXPECT_EQ(party->await("onCallEnd")[0], sid);
    nextCallWorks(bob, alice);
}

TEST_F(FaultTest, SoundServerThatDiesLeavesTheCallUpAndTheNextCallHasSound) {
    connectHearing(alice, bob);
    alicesRoom.sound().kill();
    callGoesOn(alice);
    callGoesOn(bob);
    alicesRoom.restartSound();
    hangUp(alice, bob);
    nextCallWorks(alice, bob);
}

TEST_F(FaultTest, UnpluggedMicrophoneLeavesTheCallUpAndIsHeardAgainOncePluggedIn) {
    connectHearing(alice, bob);
    bobsRoom.sound().unplug("microphone");
    callGoesOn(bob);
    bob.run("resetMedia");
    awaitSound(bob, alice);
    hangUp(bob, alice);
    bobsRoom.plugInMicrophone();
    nextCallWorks(bob, alice);
}

TEST_F(FaultTest, UnpluggedCameraLeavesTheCallUpAndIsSeenAgainOncePluggedIn) {
    connectHearing(alice, bob, kVideo);
    awaitPicture(bob, alice);
    alice.run("setVirtualCameras", std::vector<std::string>{});
    alice.awaitLog("av_read_frame error");
    callGoesOn(alice);
    callGoesOn(bob);
    alice.run("setVirtualCameras", std::vector<std::string>{"Camera"});
    bob.run("resetMedia");
    awaitPicture(bob, alice);
    hangUp(alice, bob);
    nextCallWorks(bob, alice, kVideo);
}

TEST_F(FaultTest, WorkDirectoryThatCannotBeWrittenStillAllowsCalls) {
    // Not even root can make a folder below a file.
    const support::TempDir scratch;
    support::writeFile(scratch / "file", "");
    const support::Profile profile = server.issue(alice.uid);
    alice.run("destroy");
    alice.run("start", profile.appID, profile.secret, profile.text, (scratch / "file" / "work").string());
    alice.run("loginDirect", alice.uid, profile.token);
    ASSERT_EQ(alice.await("loggedIn"), Json({QRVLoginOk}));
    nextCallWorks(alice, bob);
}

TEST_F(FaultTest, HostThatBlocksItsMainQueueFindsTheCallStillUp) {
    connectHearing(alice, bob);
    alice.run("blockMainQueue", 4000);
    callGoesOn(alice);
    callGoesOn(bob);
    alice.run("resetMedia");
    awaitSound(alice, bob);
    hangUp(alice, bob);
    nextCallWorks(bob, alice);
}

TEST_F(FaultTest, HangingUpFromInsideACallbackEndsTheCallOnBothSides) {
    alice.run("hangUpWhenConnected");
    const int64_t sid = connect(alice, bob);
    for (Party* party : {&alice, &bob}) EXPECT_EQ(party->await("onCallEnd")[0], sid);
    nextCallWorks(alice, bob);
}

TEST_F(FaultTest, HostThatExitsInACallEndsThePeersCall) {
    Room carolsRoom{support::slice(talk, 20)};
    const auto carol = std::make_unique<Party>(server, 33, carolsRoom.environment());
    const int64_t sid = connectHearing(*carol, alice);
    carol->process().writeLine(Json{{"op", "exitNow"}, {"args", Json::array()}}.dump());
    EXPECT_EQ(carol->await("exiting"), Json({true})) << "the call manager was left unclosed";
    EXPECT_EQ(carol->process().wait(), 0);
    // Code 0: Carol's end signal, not the server's word, 20 s later, that she is gone.
    EXPECT_EQ(alice.await("onCallEnd"), Json({sid, 0}));
    nextCallWorks(alice, bob);
}

TEST_F(FaultTest, OperationsInRandomOrderFromSeveralThreadsLeaveTheSdkWorking) {
    const uint32_t seed = std::random_device()();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    constexpr int kThreads = 4;
    constexpr int kOperations = 40;
    alice.run("operateFromThreads", seed, kThreads, kOperations, bob.uid);
    bob.run("operateFromThreads", seed + kThreads, kThreads, kOperations, alice.uid);
    for (Party* party : {&alice, &bob}) {
        EXPECT_TRUE(support::waitUntil([&] { return party->pending("operationsDone") > 0; }, kSlowDeadline));
        party->run("joinOperators");
    }
    // Whatever the operations left, ringing included, is ended, and a call that one of them placed last reaches the
    // other before the next call does: it rings there until the hang-up that follows it.
    for (Party* party : {&alice, &bob}) {
        party->run("setMute", 0);
        party->run("setSpeakerMute", 0);
        party->run("reject");
        party->run("hangup");
    }
    awaitSignalsBetween(alice, bob);
    for (Party* party : {&alice, &bob}) {
        EXPECT_TRUE(support::waitUntil([&] { return party->state() == "Idle"; }, kSlowDeadline)) << party->state();
    }
    nextCallWorks(alice, bob);
}

}  // namespace
