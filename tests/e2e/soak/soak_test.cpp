// Long runs, for `scripts/test --soak`: what a call leaves behind adds up only over many calls or a long one.

#include <gtest/gtest.h>

#include <thread>

#include "e2e/harness/party.h"
#include "e2e/harness/room.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr double kTalkSeconds = 600;  // Looped.
constexpr int kMoreThreads = 2;       // A device or an upload may be winding down at any moment.
constexpr int kMoreDescriptors = 4;
constexpr long kMoreResidentKiB = 32 * 1024;

struct SoakTest : testing::Test, TwoRooms {
    SoakTest() : TwoRooms(kTalkSeconds) {}

    /// Both ends hear each other, and see each other in a video call.
    void awaitMedia(int media) {
        for (const auto& [party, peer] : {std::pair(&alice, &bob), std::pair(&bob, &alice)}) {
            awaitSound(*party, *peer);
            if (media == kVideo) awaitPicture(*party, *peer);
        }
    }

    void holdCall(int media) {
        for (Party* party : {&alice, &bob}) party->run("resetMedia");
        connect(alice, bob, media);
        awaitMedia(media);
        alice.run("hangup");
        for (Party* party : {&alice, &bob}) {
            party->awaitState("Idle");
            party->clearEvents();
        }
    }

    static void expectLevel(const Json& before, const Json& after, const std::string& who) {
        SCOPED_TRACE(who + ": " + before.dump() + " then " + after.dump());
        EXPECT_LE(after["threads"].get<int>(), before["threads"].get<int>() + kMoreThreads);
        EXPECT_LE(after["descriptors"].get<int>(), before["descriptors"].get<int>() + kMoreDescriptors);
        EXPECT_LE(after["residentKiB"].get<long>(), before["residentKiB"].get<long>() + kMoreResidentKiB);
    }
};

TEST_F(SoakTest, TwoHundredCallsInARowLeaveThreadsDescriptorsAndMemoryLevel) {
    constexpr int kCalls = 200;
    constexpr int kWarmUp = 20;
    Json alicesStart;
    Json bobsStart;
    for (int call = 0; call < kCalls; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        holdCall(call % 2 ? kVideo : kAudio);
        if (call + 1 == kWarmUp) {
            alicesStart = alice.run("resources");
            bobsStart = bob.run("resources");
        }
    }
    expectLevel(alicesStart, alice.run("resources"), "the caller");
    expectLevel(bobsStart, bob.run("resources"), "the callee");
}

TEST_F(SoakTest, HalfAnHourCallCrossesTheSequenceWrapAndKeepsItsSoundAndMemory) {
    // A clean link carries sound in 10 ms frames, whose 16-bit sequence numbers wrap every 11 minutes.
    constexpr auto kLength = 30min;
    constexpr auto kWarmUp = 2min;
    connect(alice, bob, kVideo);
    awaitMedia(kVideo);

    const auto start = std::chrono::steady_clock::now();
    Json alicesStart;
    Json bobsStart;
    while (std::chrono::steady_clock::now() - start < kLength) {
        for (Party* party : {&alice, &bob}) {
            party->clearEvents();
            party->await("onCallStatus");
            ASSERT_EQ(party->state(), "InCall");
        }
        if (alicesStart.is_null() && std::chrono::steady_clock::now() - start >= kWarmUp) {
            alicesStart = alice.run("resources");
            bobsStart = bob.run("resources");
        }
        std::this_thread::sleep_for(10s);
    }
    for (Party* party : {&alice, &bob}) party->run("resetMedia");
    awaitMedia(kVideo);
    expectLevel(alicesStart, alice.run("resources"), "the caller");
    expectLevel(bobsStart, bob.run("resources"), "the callee");
    alice.run("hangup");
    for (Party* party : {&alice, &bob}) party->awaitState("Idle");
}

}  // namespace
