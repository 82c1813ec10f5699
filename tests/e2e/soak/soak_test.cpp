// Long runs, for `scripts/test --soak`: what a call leaves behind adds up only over many calls or a long one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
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

/// The middle one of readings, of which there is at least one.
template <typename Reading>
Reading median(std::vector<Reading> readings) {
    std::ranges::nth_element(readings, readings.begin() + std::ssize(readings) / 2);
    return readings[readings.size() / 2];
}

/// One way of a call: what went into the talker's microphone and what came out of the listener's speaker, each
/// recorded all along by the sound server of its room. The two recordings begin a few milliseconds apart, which
/// shifts every delay by the same amount: its growth is measured exactly, the delay itself nearly.
class MouthToEar {
public:
    MouthToEar(Room& talkers, Room& listeners)
        : spoken_(talkers.sound().record(support::AudioServer::feedOf("microphone"))),
          heard_(listeners.sound().record("speaker")),
          offset_(measureOffset()) {}

    /// Seconds of the talker's recording so far.
    double now() const { return static_cast<double>(spoken_->count()) / support::kSampleRate; }

    /// The median delay over that part of the talker's recording; NaN when most of it is not heard.
    double delaySeconds(double from, double to) const {
        const size_t begin = support::samplesIn(from);
        const auto spoken = spoken_->samples(begin, support::samplesIn(to - from));
        const auto heardBegin = static_cast<size_t>(std::max<ptrdiff_t>(static_cast<ptrdiff_t>(begin) + offset_, 0));
        const auto heard = heard_->samples(heardBegin, support::samplesIn(to - from + support::kLongestStretchDelay));
        const std::vector<double> delays =
            support::stretchDelays(spoken, heard, 0, to - from + support::kLongestStretchDelay);
        return delays.empty() ? NAN : median(delays);
    }

private:
    /// Samples that the speaker's recording is ahead. Each count lags by what its recorder has not written yet.
    ptrdiff_t measureOffset() const {
        std::vector<ptrdiff_t> offsets;
        for (int reading = 0; reading < 11; ++reading) {
            offsets.push_back(static_cast<ptrdiff_t>(heard_->count()) - static_cast<ptrdiff_t>(spoken_->count()));
            std::this_thread::sleep_for(3ms);
        }
        return median(offsets);
    }

    const std::unique_ptr<support::Recording> spoken_;
    const std::unique_ptr<support::Recording> heard_;
    const ptrdiff_t offset_;
};

/// Threads that end on their own soon after a call: its encoders with their codec's workers, the decoder pool and the
/// device threads, which nobody joins and which the hang-up reaches Idle before; and the dispatch's timer thread, which
/// lives 5 s past the last delayed task and keeps the pool's workers busy until then.
bool holdsWhatWindsDown(const Json& resources) {
    constexpr std::array kPrefixes = {"TavrinEncoder", "TavrinDecoderPl_", "Tavrin_Audio_",
                                      "SDLAudio",      "VuderMedia",       "vuder-timer"};
    return std::ranges::any_of(resources["threadNames"].items(), [&](const auto& entry) {
        return std::ranges::any_of(kPrefixes, [&](const char* prefix) { return entry.key().starts_with(prefix); });
    });
}

/// What the party holds once those threads have ended and its thread count has kept still for longer than
/// an idle worker of the dispatch pool lives, which also lets a thread that releases a device end, whatever its name.
/// Past a generous deadline it is what the party holds then, so that a thread left behind fails the bounds, by name.
Json settledResources(Party& party) {
    constexpr auto kStill = 6s;
    constexpr auto kDeadline = 2min;
    const auto start = std::chrono::steady_clock::now();
    Json reading = party.run("resources");
    auto stillSince = start;
    for (auto now = start; now - stillSince < kStill && now - start < kDeadline;) {
        std::this_thread::sleep_for(200ms);
        Json next = party.run("resources");
        now = std::chrono::steady_clock::now();
        if (holdsWhatWindsDown(reading) || next["threads"] != reading["threads"]) stillSince = now;
        reading = std::move(next);
    }
    return reading;
}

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
        const std::string figures = who + ": " + before.dump() + " then " + after.dump();
        std::cout << figures << std::endl;
        SCOPED_TRACE(figures);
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
            alicesStart = settledResources(alice);
            bobsStart = settledResources(bob);
        }
    }
    expectLevel(alicesStart, settledResources(alice), "the caller");
    expectLevel(bobsStart, settledResources(bob), "the callee");
}

TEST_F(SoakTest, HalfAnHourCallCrossesTheSequenceWrapAndKeepsItsSoundDelayAndMemory) {
    // A clean link carries sound in 10 ms frames, whose 16-bit sequence numbers wrap every 11 minutes.
    constexpr auto kLength = 30min;
    constexpr auto kWarmUp = 2min;
    constexpr double kMeasuredSeconds = 60;
    // A stall of the speaker or of the network leaves what arrived meanwhile in the listener's jitter buffer, which
    // hurries only a queue of more than 12 packets and shrinks its target to no less than 4: on a busy machine up to
    // 80 ms can stay by its rules. 10 ms more is the measurement's step and the packets that come in pairs. A delay
    // that leaks outgrows that in half an hour of a noisy machine.
    constexpr double kMostGrowthSeconds = 0.09;
    MouthToEar aliceToBob(alicesRoom, bobsRoom);
    MouthToEar bobToAlice(bobsRoom, alicesRoom);
    connect(alice, bob, kVideo);
    awaitMedia(kVideo);

    const auto start = std::chrono::steady_clock::now();
    Json alicesStart;
    Json bobsStart;
    double aliceEarly = 0;
    double bobEarly = 0;
    while (std::chrono::steady_clock::now() - start < kLength) {
        for (Party* party : {&alice, &bob}) {
            party->clearEvents();
            party->await("onCallStatus");
            ASSERT_EQ(party->state(), "InCall");
        }
        if (alicesStart.is_null() && std::chrono::steady_clock::now() - start >= kWarmUp) {
            alicesStart = alice.run("resources");
            bobsStart = bob.run("resources");
            aliceEarly = aliceToBob.now();
            bobEarly = bobToAlice.now();
        }
        std::this_thread::sleep_for(10s);
    }
    const double aliceLate = aliceToBob.now() - kMeasuredSeconds - 1;
    const double bobLate = bobToAlice.now() - kMeasuredSeconds - 1;
    for (const auto& [way, early, late] :
         {std::tuple(&aliceToBob, aliceEarly, aliceLate), std::tuple(&bobToAlice, bobEarly, bobLate)}) {
        const double first = way->delaySeconds(early, early + kMeasuredSeconds);
        const double last = way->delaySeconds(late, late + kMeasuredSeconds);
        const std::string figures = std::to_string(std::lround(1000 * first)) + " ms after two minutes, " +
                                    std::to_string(std::lround(1000 * last)) + " ms at the end";
        std::cout << (way == &aliceToBob ? "Alice to Bob: " : "Bob to Alice: ") << figures << std::endl;
        EXPECT_LE(last - first, kMostGrowthSeconds) << figures;
    }

    for (Party* party : {&alice, &bob}) party->run("resetMedia");
    awaitMedia(kVideo);
    expectLevel(alicesStart, alice.run("resources"), "the caller");
    expectLevel(bobsStart, bob.run("resources"), "the callee");
    alice.run("hangup");
    for (Party* party : {&alice, &bob}) party->awaitState("Idle");
}

}  // namespace
