// Repair, rate control and forwarding, in simulated time.

#include <gmock/gmock.h>

#include <numeric>

#include "simulation.h"

namespace mediatest {
namespace {

using support::Conditions;
using testing::ElementsAre;
using testing::IsEmpty;
using Party = Simulation::Party;

/// Alice sends her picture to Bob; both talk.
struct TwoParties {
    explicit TwoParties(uint32_t seed = 1) : simulation(seed) { alice.camera = true; }

    FakeDecoder& picture() { return bob.video[alice.uid]; }
    Party::Listening& sound() { return bob.audio[alice.uid]; }
    // The main picture and the audio together, without the thumbnail or any repair data.
    int suggestedKbps() const { return alice.status.video.mainKbps + alice.status.audioKbps; }

    /// Runs, and returns the share of Alice's audio that Bob missed meanwhile.
    double run(Duration duration) {
        // Compares growth on both sides: 250 packets sent and 245 heard give 0.02. Packets still
        // under way count as missed, and those from before the call count as heard, so the share
        // can fall slightly below zero.
        const int sent = alice.audioSent();
        const int heard = sound().packets;
        simulation.run(duration);
        return 1 - static_cast<double>(sound().packets - heard) / (alice.audioSent() - sent);
    }

    // Asks for at least 11 new frames, so a single late one does not pass. At 30 frames a second
    // that takes over a third of a second of the limit.
    bool picturesWithin(Duration limit) {
        const int frames = picture().frames;
        return simulation.runUntil([&] { return picture().frames > frames + 10; }, limit);
    }

    // Must stay ahead of the two references, whose initializers add the parties to it.
    Simulation simulation;
    Party& alice = simulation.add(1);
    Party& bob = simulation.add(2);
};

// The numbers 0 to count - 1, which is what data sent in order and delivered exactly once looks
// like: upTo(2) is 0, 1.
std::vector<int16_t> upTo(int count) {
    std::vector<int16_t> numbers(static_cast<size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

/// The parameter says whose link is the bad one.
class BadLinkTest : public testing::TestWithParam<bool>, protected TwoParties {
protected:
    void setLink(const Conditions& conditions) { (GetParam() ? alice : bob).setLink(conditions); }
};

INSTANTIATE_TEST_SUITE_P(, BadLinkTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Sender" : "Receiver"; });

TEST_P(BadLinkTest, SuggestionsFitACollapsedLinkWithinFiveSecondsAndRecoverWithinTwenty) {
    // The long queue delays packets for up to two seconds before it drops any, and the short one
    // drops them almost at once. Congestion must be recognized by either sign.
    for (const auto& [kbps, queue] : {std::pair(400, 400ms), {300, 400ms}, {400, 2000ms}, {400, 30ms}}) {
        SCOPED_TRACE(std::to_string(kbps) + " kbit/s, queue of " + std::to_string(queue.count()) + " ms");
        setLink({.delay = 25ms, .rateKbps = 2000, .queue = queue});
        // Each round has to begin at a high rate, or there would be no collapse to react to.
        ASSERT_TRUE(simulation.runUntil([&] { return alice.status.video.mainKbps > 1400; }, 20s));
        simulation.run(2s);

        setLink({.delay = 25ms, .rateKbps = kbps, .queue = queue});
        EXPECT_LT(run(5s), 0.08);
        const int frames = picture().frames;
        // Forgets the delays of the first five seconds, in which the queue is allowed to fill and
        // drain.
        sound().longestDelay = {};
        int sumKbps = 0;
        // The second passes in the loop's increment, so each check sees the suggestion before the
        // time it applies to.
        for (int second = 0; second < 10; ++second, simulation.run(1s)) {
            EXPECT_LT(suggestedKbps(), kbps);
            sumKbps += suggestedKbps();
        }
        // Guards against passing by sending next to nothing: on 400 kbit/s the average must exceed
        // 200.
        EXPECT_GT(sumKbps / 10, kbps / 2);
        EXPECT_GT(picture().frames - frames, 280);
        EXPECT_LT(sound().longestDelay, 250ms);
    }
    setLink({.delay = 25ms, .rateKbps = 2000});
    EXPECT_TRUE(simulation.runUntil([&] { return alice.status.video.mainKbps > 1400; }, 20s));
    EXPECT_EQ(picture().corrupt, 0);
}

TEST_P(BadLinkTest, RandomLossAloneCostsNeitherRateNorPictures) {
    setLink({.loss = 0.05, .delay = 50ms});
    simulation.run(5s);
    const int frames = picture().frames;
    for (int second = 0; second < 40; ++second, simulation.run(1s)) ASSERT_GT(alice.status.video.mainKbps, 1200);
    // Of the 1200 frames made in 40 seconds, more than 1160 must arrive.
    EXPECT_GT(picture().frames - frames, 40 * 29);
    // The one key frame is the encoder's first. Another would mean that a loss was answered with a
    // new key frame and not repaired.
    EXPECT_EQ(picture().keyFrames, 1);
    EXPECT_EQ(picture().corrupt, 0);
    EXPECT_LT(picture().longestFreeze, 500ms);
}

TEST_P(BadLinkTest, JitterReorderingAndALongerRouteAreNotTakenForCongestion) {
    // The step from 10 to 90 ms looks like a queue building up, but the delay then stays level.
    // The last case adds jitter and reordering on top.
    for (const Conditions& conditions : {Conditions{.delay = 10ms}, Conditions{.delay = 90ms},
                                         Conditions{.delay = 90ms, .jitter = 50ms, .reordering = 0.05}}) {
        setLink(conditions);
        simulation.run(8s);
        EXPECT_GT(alice.status.video.mainKbps, 1200);
        EXPECT_LT(alice.status.repairPercent, 5);
    }
    // Makes sure that the party on the bad link did measure the jitter, so the test cannot pass on
    // a smooth link.
    EXPECT_GT((GetParam() ? alice : bob).status.jitter, 2ms);
    EXPECT_EQ(picture().corrupt, 0);
}

TEST_P(BadLinkTest, SoundPicturesAndDataReturnSoonAfterABlackout) {
    const Conditions link{.delay = 25ms, .rateKbps = 2000};
    setLink(link);
    simulation.run(5s);
    setLink({.blackout = true});
    // Sent into the blackout, so it has to be kept and repeated until the link is back.
    alice.sendData(0, 3000);
    simulation.run(10s);
    alice.sendData(1, 0);

    setLink(link);
    EXPECT_TRUE(picturesWithin(1500ms));
    simulation.run(3s);
    // The backlog has had three seconds to clear; from here on the sound must be on time again.
    sound().longestDelay = {};
    EXPECT_LT(run(4s), 0.02);
    EXPECT_LT(sound().longestDelay, 150ms);
    EXPECT_GT(alice.status.video.mainKbps, 1200);
    EXPECT_EQ(picture().corrupt, 0);
    EXPECT_EQ(bob.data[alice.uid], upTo(2));
}

TEST(AdaptationTest, HeavyLossOnBothHopsLeavesSpeechIntactAndDataExact) {
    for (const uint32_t seed : {1, 2, 3}) {
        TwoParties call(seed);
        call.alice.settings.videoLimitKbps = 300;
        // With a fifth lost on each of two links, only 0.8 times 0.8, or 64 percent, would arrive
        // without repair.
        for (Party* party : {&call.alice, &call.bob}) party->setLink({.loss = 0.2, .delay = 50ms, .reordering = 0.02});
        for (int16_t seqid = 0; seqid < 50; ++seqid) call.alice.sendData(seqid, 100 * seqid);
        call.run(5s);

        EXPECT_LT(call.run(20s), 0.03);
        EXPECT_EQ(call.sound().duplicates, 0);
        EXPECT_EQ(call.bob.data[1], upTo(50));
        EXPECT_EQ(call.picture().corrupt, 0);
        EXPECT_GT(call.picture().frames, 600);
        EXPECT_NEAR(call.alice.status.up.lossPercent, 20, 8);
        // Twice the 50 ms that the link delays each way.
        EXPECT_NEAR(call.bob.status.down.rttMs, 100, 10);
    }
}

TEST(AdaptationTest, VideoWaitsForAcknowledgementsThatStopComingWhileAudioGoesOn) {
    TwoParties call;
    call.alice.setLink({.delay = 10ms});
    call.simulation.run(5s);
    const int frames = call.picture().frames;

    // What the relay reports to Alice no longer reaches her: a path that has narrowed holds the reports back like this.
    call.alice.down = {.blackout = true};
    EXPECT_EQ(call.run(1s), 0);
    // Fewer than 8 of the 30 frames due in this second, so video pauses after about a quarter of
    // it, while no audio packet may be missed.
    EXPECT_LT(call.picture().frames - frames, 8);

    call.alice.down = {.delay = 10ms};
    EXPECT_TRUE(call.picturesWithin(1s));
    EXPECT_EQ(call.picture().corrupt, 0);
}

TEST(AdaptationTest, VideoStopsOnALinkWithRoomForAudioOnlyAndComesBack) {
    TwoParties call;
    call.run(3s);
    call.bob.setLink({.delay = 25ms, .rateKbps = 90});
    call.run(6s);
    EXPECT_THAT(call.bob.videoStops, ElementsAre(true));
    const int frames = call.picture().frames;
    EXPECT_LT(call.run(15s), 0.02);
    EXPECT_EQ(call.picture().frames, frames);

    call.bob.setLink({.delay = 25ms, .rateKbps = 2000});
    EXPECT_TRUE(call.picturesWithin(20s));
    // Exactly one stop and one return: video must not flicker on and off while the link is tight.
    EXPECT_THAT(call.bob.videoStops, ElementsAre(true, false));
    EXPECT_THAT(call.alice.videoStops, IsEmpty());
    EXPECT_EQ(call.picture().corrupt, 0);
}

TEST(AdaptationTest, EachViewerGetsTheStreamThatFitsAndChangesOnlyAtKeyFrames) {
    TwoParties call;
    Party& carol = call.simulation.add(3);
    const FakeDecoder& thin = carol.video[1];
    const auto& rates = call.alice.status.video;
    call.alice.sendsThumbnail = true;
    call.run(5s);
    EXPECT_FALSE(thin.thumbnail);

    carol.setLink({.delay = 25ms, .rateKbps = 400});
    call.run(5s);
    for (int second = 0; second < 15; ++second) {
        const int frames = thin.frames;
        call.run(1s);
        // Carol gets the thumbnail while Bob keeps the main picture, and the next line checks that
        // her narrow link does not pull the main rate down.
        ASSERT_TRUE(thin.thumbnail && !call.picture().thumbnail && thin.frames > frames + 20);
        ASSERT_EQ(rates.mainKbps, 1500);
    }

    call.alice.sendsThumbnail = false;
    call.run(5s);
    EXPECT_FALSE(thin.thumbnail);
    EXPECT_LT(call.simulation.now() - thin.lastAt, 200ms);
    // With no thumbnail to fall back on, the main picture itself has to shrink to fit Carol's 400
    // kbit/s.
    EXPECT_LT(rates.mainKbps, 300);

    call.alice.sendsThumbnail = true;
    ASSERT_TRUE(call.simulation.runUntil([&] { return thin.thumbnail && rates.mainKbps == 1500; }, 5s));
    carol.setLink({.delay = 25ms});
    EXPECT_TRUE(call.simulation.runUntil([&] { return !thin.thumbnail; }, 20s));
    // FakeDecoder counts a change between main picture and thumbnail as corrupt unless it starts
    // with a key frame, so zero here covers every switch above.
    EXPECT_EQ(thin.corrupt + call.picture().corrupt, 0);
}

TEST(AdaptationTest, NinePartiesAllGetEveryStreamAtItsFullRate) {
    Simulation simulation;
    std::vector<Party*> parties;
    for (int64_t uid = 1; uid <= 9; ++uid) {
        parties.push_back(&simulation.add(uid));
        parties.back()->camera = parties.back()->sendsThumbnail = true;
        parties.back()->settings.videoLimitKbps = 500;
    }
    simulation.run(5s);
    for (const Party* party : parties) {
        EXPECT_EQ(party->status.video.mainKbps, 500);
        EXPECT_THAT(party->videoStops, IsEmpty());
        EXPECT_EQ(party->video.size(), 8U);
        // Five seconds make 150 frames, of which more than 135 must have come, all from the main
        // picture.
        for (const auto& [sender, picture] : party->video)
            EXPECT_TRUE(picture.frames > 135 && !picture.thumbnail && picture.corrupt == 0);
    }
}

TEST(ForwardingTest, JoinerGetsAKeyFrameAtOnceAndTheDataThatWasSentOnHisWay) {
    TwoParties call;
    call.run(2s);
    // Invited but not yet joined, so the data below is sent while she cannot receive it and has to
    // be kept for her.
    Party& carol = call.simulation.invite(3);
    call.alice.sendData(0, 10);
    call.run(1s);

    carol.join();
    call.run(200ms);
    ASSERT_FALSE(call.alice.keyFrameRequests.empty());
    EXPECT_EQ(call.alice.keyFrameRequests.back().user, carol.uid);
    EXPECT_TRUE(call.simulation.runUntil([&] { return carol.video[1].frames > 0; }, 300ms));
    EXPECT_EQ(carol.data[1], upTo(1));
}

TEST(ForwardingTest, KeyFrameRequestReachesItsSenderOnceWithTheRequestersCapacity) {
    TwoParties call;
    call.bob.settings.decoderCapacity = LMVideoDecoderCapacity{.codecs = {{{2, 3}}}, .flag = 1};
    call.run(1s);
    // Drops the requests from the start of the call, so that only those made below are counted.
    call.alice.keyFrameRequests.clear();
    // Ten requests within 200 ms have to be merged into one.
    for (int repeat = 0; repeat < 10; ++repeat, call.run(20ms))
        call.bob.endpoint.askForKeyFrame(call.alice.uid, call.simulation.now());

    ASSERT_EQ(call.alice.keyFrameRequests.size(), 1U);
    const KeyFrameRequest& request = call.alice.keyFrameRequests.front();
    EXPECT_TRUE(request.user == call.bob.uid && !request.thumbnail);
    EXPECT_EQ(request.capacity.value().toString(), "2:3 -1; -1; -1; -1; -1; -1; -1; f:1");
}

TEST(ForwardingTest, FrameOfSeveralMegabytesArrivesWholeAndThoseBehindItFollow) {
    TwoParties call;
    call.bob.setLink({.loss = 0.01, .delay = 10ms});
    call.run(2s);
    // Takes the number from the encoder itself, so that its next frame follows this one without a
    // gap.
    const int16_t seqid = ++call.alice.main.seqid;
    // The context follows FakeEncoder's layout, key frame first and thumbnail second. The payload
    // is 4'194'304 bytes.
    call.alice.sendVideo({seqid, true, {1, 0}, pattern(seqid, 4 << 20)});
    call.run(4s);
    EXPECT_EQ(call.picture().keyFrames, 2);
    // Six seconds make 180 frames; at most a handful may be missing despite the huge one among
    // them.
    EXPECT_GT(call.picture().frames, 6 * 29);
    EXPECT_EQ(call.picture().corrupt, 0);
}

TEST(ForwardingTest, SequenceNumbersWrapWithoutAStall) {
    TwoParties call;
    // Leaves 67 frames until 32767, a little over two seconds, after which the number goes on at
    // -32768.
    call.alice.main.seqid = 32700;
    call.bob.setLink({.loss = 0.02, .delay = 5ms, .reordering = 0.02});
    call.run(2s);

    // Each packet takes a number of the audio's and one of each link's.
    const auto packet = *writeEnvelope({});
    // 700 batches of 100 make 70'000 packets, more than the 65'536 values of a 16-bit number.
    for (int batch = 0; batch < 700; ++batch, call.simulation.run(10ms))
        for (int count = 0; count < 100; ++count) call.alice.endpoint.sendAudio(packet.span(), call.simulation.now());
    // The same packet is sent each time, so the receiver may count it as a duplicate; the sum
    // tells how many arrived either way.
    EXPECT_GT(call.sound().packets + call.sound().duplicates, 68000);

    EXPECT_LT(call.run(2s), 0.05);
    EXPECT_EQ(call.picture().keyFrames, 1);
    EXPECT_LT(call.simulation.now() - call.picture().lastAt, 200ms);
    EXPECT_EQ(call.picture().corrupt, 0);
}

TEST(ForwardingTest, BulkDataSharesTheLinkAndWaitsForAReceiverWhoHasNoRoom) {
    TwoParties call;
    call.alice.setLink({.delay = 25ms, .rateKbps = 2000});
    call.bob.takesData = false;
    call.run(3s);
    call.alice.sendData(0, 10);
    call.run(2s);
    EXPECT_THAT(call.bob.data[1], IsEmpty());

    call.bob.takesData = true;
    // One MiB needs more than four seconds even if it had all of the 2000 kbit/s, so it has to
    // compete with sound and pictures. The empty item behind it must not overtake it.
    call.alice.sendData(1, 1 << 20);
    call.alice.sendData(2, 0);
    EXPECT_TRUE(call.simulation.runUntil([&] { return call.bob.data[1] == upTo(3); }, 20s));
    EXPECT_LT(call.picture().longestFreeze, 500ms);
    EXPECT_LT(call.sound().longestDelay, 250ms);
}

TEST(ForwardingTest, OnlyCurrentMembersAreAdmittedHeardAndServed) {
    TwoParties call;
    Relay& relay = call.simulation.relay();
    EXPECT_FALSE(relay.admit(Simulation::kCall, 66, "first", call.simulation.now()));
    EXPECT_FALSE(relay.admit(Simulation::kCall + 1, call.bob.uid, "first", call.simulation.now()));
    call.run(1s);

    call.bob.join("first");
    // Joining as "first" must leave the running stream alone: hardly any loss and no second key
    // frame.
    EXPECT_LT(call.run(1s), 0.03);
    EXPECT_EQ(call.picture().keyFrames, 1);
    call.bob.join("second");
    EXPECT_TRUE(call.picturesWithin(1s));

    call.simulation.expel(call.bob.uid);
    // Lets packets that were already under way land before the counts are taken.
    call.run(10ms);
    const int heardOfBob = call.alice.audio[call.bob.uid].packets;
    // A missed share of exactly 1 means that not one audio packet reached Bob after he was
    // expelled.
    EXPECT_EQ(call.run(1s), 1);
    EXPECT_EQ(call.alice.audio[call.bob.uid].packets, heardOfBob);

    call.alice.setLink({.blackout = true});
    // The last member has fallen silent without leaving, so the relay has to give up on her by
    // itself. The 90 seconds are simulated time.
    EXPECT_TRUE(call.simulation.runUntil([&] { return relay.idle(); }, 90s));
}

}  // namespace
}  // namespace mediatest
