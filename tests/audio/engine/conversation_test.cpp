// What one engine hears of another.

#include <gmock/gmock.h>

#include <map>
#include <random>

#include "audio/qrvaudioframecontext.h"
#include "party.h"
#include "support/logcapture.h"
#include "support/wait.h"

namespace {

using namespace support;

constexpr int64_t kAlice = 1;
constexpr int64_t kBob = 2;

class ConversationTest : public testing::Test {
protected:
    /// After how many ticks each copy of a packet that is sent at that tick arrives.
    using Network = std::function<std::vector<int>(int tick, Packet& packet)>;

    ConversationTest() {
        alice.start();
        bob.start();
    }

    /// Alice speaks and Bob listens, tick by tick.
    void talk(
        SampleSpan spoken, const Network& network = [](int, Packet&) { return std::vector{0}; }) {
        // A tick is 10 ms of sound. The member `tick` runs on across calls, so packets still in
        // flight from one call arrive during the next. A rest shorter than a tick is not spoken.
        for (size_t at = 0; at + Party::kTick <= spoken.size(); at += Party::kTick, ++tick) {
            // The network may change the packet before it is copied into flight. It returns one
            // delay for each copy: an empty list loses the packet, two delays duplicate it.
            for (Packet& packet : alice.say(spoken.subspan(at, Party::kTick)))
                for (const int delay : network(tick, packet)) inFlight.emplace(tick + delay, packet);
            // The map is sorted by tick of arrival and keeps the order of insertion among equals,
            // so packets due together arrive in the order they were sent. A delay of 0 arrives in
            // the tick in which it was sent, before Bob listens.
            for (; !inFlight.empty() && inFlight.begin()->first <= tick; inFlight.erase(inFlight.begin()))
                bob.receive(inFlight.begin()->second, kAlice);
            bob.listen();
        }
    }

    int packetsBehind() {
        // Compares the number Alice last gave out with the one Bob is playing, which means
        // something as long as the network leaves the sequence numbers alone.
        return alice.engine->getCurrentRecordingSeqid() - bob.engine->getCurrentPlayingSeqidOf(kAlice);
    }

    /// The tokens that tell what became of each of Alice's packets.
    std::string hangUp() {
        // The capture has to begin before Stop, because the log is searched for a line about
        // Alice, uid 1, that Stop writes. The tokens follow its first line break. Without such a
        // line the result is empty.
        const LogCapture log;
        bob.engine->Stop();
        for (const std::string& line : log.lines())
            if (line.starts_with("AudioLog of 1 ")) return line.substr(line.find('\n') + 1);
        return {};
    }

    Party alice{kAlice};
    Party bob{kBob};
    int tick = 0;
    std::multimap<int, Packet> inFlight;
};

TEST_F(ConversationTest, SpeechArrivesAsItWasSpokenAcrossTheSeqidWrap) {
    const Samples spoken = delayed(speech(5), samplesIn(0.5));
    talk(spoken, [](int, Packet& packet) {
        // Lowers the numbers so that they start negative, which is just below 65536 when read as
        // unsigned, and pass through zero at the 250th packet, about 2.5 s into the call.
        packet.seqid -= 250;
        return std::vector{0};
    });

    const Match match = matchEnvelope(spoken, bob.heard);
    EXPECT_GT(match.correlation, 0.95);
    EXPECT_LT(match.delaySeconds, 0.1);
    // This second contains the wrap at about 2.5 s. The slice of what was heard is 0.2 s longer,
    // which leaves room for the playout delay.
    EXPECT_GT(matchWaveform(slice(spoken, 2, 3), slice(bob.heard, 2, 3.2), 0.2).correlation, 0.8);
    EXPECT_NEAR(levelDb(bob.heard), levelDb(spoken), 2);
    EXPECT_NEAR(bob.engine->getCurrentPlayingSeqidOf(kAlice), 248, 2);
}

TEST_F(ConversationTest, SpeechGoesOnThroughLossReorderingAndDuplicates) {
    alice.transport->figures.suggestedAudioBitrate = 64;
    // A fixed seed, and plain remainders instead of a library distribution, give the same losses
    // and delays on each platform.
    std::mt19937 random(7);
    const Samples spoken = delayed(speech(14), samplesIn(0.5));
    talk(spoken, [&](int, Packet&) {
        const auto delay = [&] { return static_cast<int>(random() % 6); };
        const unsigned fate = random() % 10;
        // Of ten fates two lose the packet, one sends two copies with delays of their own, and
        // seven send one copy. Delays of 0 to 5 ticks let packets overtake each other by up to 50
        // ms.
        return fate < 2 ? std::vector<int>{} : fate == 2 ? std::vector{delay(), delay()} : std::vector{delay()};
    });

    // Checks six windows of two seconds one by one, so that a stretch of bad sound cannot hide in
    // a good average. The first two seconds are left out.
    for (double from = 2; from < 13; from += 2) {
        const SampleSpan sent = slice(spoken, from, from + 2);
        EXPECT_GT(matchEnvelope(sent, slice(bob.heard, from, from + 2.5), 0.5).correlation, 0.7) << from << " s";
    }
    EXPECT_NEAR(levelDb(bob.heard), levelDb(spoken), 3);

    // Read before the requests below, since they raise the reported average themselves.
    const int loss = bob.engine->getJitterBuffersAverageLossRateIns();
    EXPECT_NEAR(loss, 16, 6);
    // The factor grows by one with each request and stays at 5 from the fifth on.
    for (const int repeats : {1, 2, 3, 4, 5, 5})
        EXPECT_EQ(bob.engine->requestJitterBufferAudioRepeatFactorOf(bob.transport, kAlice), repeats);
    EXPECT_EQ(bob.engine->getJitterBuffersAverageLossRateIns(), loss + 25);
    EXPECT_THAT(hangUp(), testing::AllOf(testing::HasSubstr("1f1"), testing::HasSubstr("1rf1")));
}

TEST_F(ConversationTest, BacklogAfterAStallDrains) {
    const Samples spoken = speech(18);
    // Packets sent in ticks 200 to 279 are all held until tick 280: the one of tick 200 waits 80
    // ticks, the one of tick 279 waits one. The 20 ticks that remain are too few to work off the
    // burst.
    talk(slice(spoken, 0, 3), [](int now, Packet&) { return std::vector{now >= 200 && now < 280 ? 280 - now : 0}; });
    EXPECT_GT(packetsBehind(), 60);

    // Continues the same speech for 15 s over a network without delay, so the backlog can shrink
    // only by playing faster than packets come in or by dropping some.
    talk(slice(spoken, 3));
    EXPECT_LE(packetsBehind(), 8);
    // Compares the last two seconds alone, when the backlog is gone and speech must sound normal
    // again.
    EXPECT_GT(matchEnvelope(slice(spoken, 16), slice(bob.heard, 16), 0.3).correlation, 0.9);
}

TEST_F(ConversationTest, FrameLengthFollowsTheSuggestionWithoutAGap) {
    // A steady tone could be taken for noise, so suppression is turned off to keep its level
    // constant.
    alice.engine->setDenoiseLevel(-1);
    alice.engine->media = 1;
    // The suggestion goes up in steps and then straight back to the lowest, so the frame length is
    // changed in both directions, from 40 ms down to 10 ms and back.
    for (const auto& [suggestion, frameMs, quality] : {std::tuple{10, 40, 0}, {35, 20, 1}, {100, 10, 5}, {10, 40, 0}}) {
        alice.transport->figures.suggestedAudioBitrate = suggestion;
        // One second holds 400 whole periods of the tone, so the pieces of successive rounds join
        // without a jump that could pass for a gap.
        talk(tone(1, 400));
        EXPECT_EQ(bob.engine->getAudioFrameMsOf(kAlice), frameMs);
        EXPECT_EQ(alice.engine->getAudioQuality(), quality);
    }

    double quietest = 0;
    // Windows of 5 ms hold two whole periods of 400 Hz, so their level does not depend on the
    // phase. They cover the switches at 1, 2 and 3 s, and a dropout of a few milliseconds would
    // show in one of them.
    for (double at = 0.8; at < 3.99; at += 0.005)
        quietest = std::min(quietest, levelDb(slice(bob.heard, at, at + 0.005)));
    EXPECT_GT(quietest, levelDb(tone(1, 400)) - 6);
}

TEST_F(ConversationTest, EchoOfTheSpeakerIsNotSentBackAtTheDelayOfEachDevice) {
    // With noise suppression off, the drop that is measured below has to come from the echo
    // canceller.
    bob.engine->setDenoiseLevel(-1);
    const auto spoken = alice.say(speech(16));
    struct Recorder : QRVAudioRecorderDelegate {
        void onProcessedAudioFrame(shared_const_buffer pcm) override {
            // The buffer counts bytes, two for each sample.
            const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
            sent.insert(sent.end(), samples, samples + pcm.size() / 2);
        }
        virtual ~Recorder() = default;
        Samples sent;
    };
    const auto recorder = std::make_shared<Recorder>();
    bob.engine->setRecordDelegate(bob.engine, recorder);

    // The speaker's sound reaches the microphone 20 ms after it was played, and 150 ms after the device restarts.
    for (size_t i = 0; i < spoken.size(); ++i) {
        // Half of 16 s puts the restart at 8 s.
        const bool restarted = i >= spoken.size() / 2;
        if (i == spoken.size() / 2) bob.hardware.restart();
        bob.receive(spoken[i], kAlice);
        bob.listen();
        // In ticks of 10 ms: 15 are 150 ms and 2 are 20 ms.
        const size_t delayTicks = restarted ? 15 : 2;
        // Bob's microphone hears nothing but his own speaker at half amplitude. Since listen adds
        // one tick to `heard` before this, tick i - delayTicks is already there; in the first two
        // ticks there is none yet, and silence is recorded.
        bob.say(i < delayTicks
                    ? Samples(Party::kTick)
                    : scaled(SampleSpan(bob.heard).subspan((i - delayTicks) * Party::kTick, Party::kTick), 0.5));
    }
    // Both windows begin 5.5 s after their delay took effect, at 0 s and at 8 s, which gives the
    // canceller time to adapt. Half amplitude already makes the echo 6 dB weaker than what was
    // heard, so the canceller must take away 25 dB more.
    for (const double from : {5.5, 13.5})
        EXPECT_LT(levelDb(slice(recorder->sent, from, from + 2)), levelDb(slice(bob.heard, from, from + 2)) - 6 - 25);
}

TEST_F(ConversationTest, BothMutesSilenceTheCallUntilTheyAreLifted) {
    const Samples spoken = speech(1.5);
    // Speaks 1.5 s and measures from 0.6 s on, so that sound still buffered from before a mute was
    // changed does not count.
    const auto heardDb = [&] {
        bob.heard.clear();
        talk(spoken);
        return levelDb(slice(bob.heard, 0.6));
    };

    alice.engine->setMute(1);
    EXPECT_LT(heardDb(), -90);
    EXPECT_TRUE(alice.transport->audioMute);
    // The 1.5 s spoken while muted make 150 packets of 10 ms. Muting empties the sound but does
    // not stop the numbering.
    EXPECT_EQ(alice.engine->getCurrentRecordingSeqid(), 150) << "packets keep flowing";

    alice.engine->setMute(0);
    bob.engine->setSpeakerMute(1);
    EXPECT_LT(heardDb(), -90);

    bob.engine->setSpeakerMute(0);
    EXPECT_GT(heardDb(), -30);
}

TEST_F(ConversationTest, LevelsReachTheDelegateOnTheMainQueue) {
    struct Levels : QRVAudioEngineDelegate {
        void onAudioVolume(int level, int64_t uid) override { others[uid] = level; }
        void onAudioVolumeOfSelf(int level) override { own = level; }
        std::map<int64_t, int> others;
        int own = 0;
    };
    // One object serves both engines: Alice reports her own level to it, and Bob reports hers
    // under her uid.
    const auto levels = std::make_shared<Levels>();
    alice.engine->delegate = levels;
    bob.engine->delegate = levels;
    alice.engine->setDenoiseLevel(-1);
    talk(tone(2, 410, 1570));

    // Nothing has run the main queue yet, so a level that is here already would have been reported
    // on another thread.
    EXPECT_TRUE(levels->others.empty());
    EXPECT_TRUE(pumpUntil([&] { return levels->own > 900 && levels->others[kAlice] > 900; }));
    // The level is the mean magnitude of the samples. For a sine that is 2/pi of its amplitude:
    // 1570 * 0.637 is about 1000.
    EXPECT_NEAR(levels->own, 1000, 100);
}

class MixTest : public testing::Test {
protected:
    MixTest() { listener.start(); }

    /// A sender is told by his pitch.
    static double hertzOf(int64_t uid) { return 300.0 * static_cast<double>(uid); }

    /// Lets each sender hum at his amplitude for a second. Returns those who are heard in its second half.
    std::vector<int64_t> audible(const std::map<int64_t, double>& amplitudes) {
        std::map<int64_t, std::vector<Packet>> packets;
        for (const auto& [uid, amplitude] : amplitudes) packets[uid] = tonePackets(1, hertzOf(uid), amplitude);

        listener.heard.clear();
        for (int tick = 0; tick < 100; ++tick) {
            // The numbers go on from call to call in place of those in the packets, so the
            // listener gets one unbroken stream from each sender instead of repeats of old
            // packets.
            ++seqid;
            for (const auto& [uid, hum] : packets) listener.receive({hum[tick].payload, hum[tick].context, seqid}, uid);
            listener.listen();
        }

        // The map is sorted, so the uids come out in ascending order, as the ElementsAre checks
        // expect. The first half second is skipped to let the mixer settle on its choice.
        std::vector<int64_t> uids;
        for (const auto& [uid, amplitude] : amplitudes)
            if (amplitudeAt(slice(listener.heard, 0.5), hertzOf(uid)) > amplitude / 2) uids.push_back(uid);
        return uids;
    }

    Party listener{100};
    short seqid = 0;
};

using testing::ElementsAre;

TEST_F(MixTest, TheLoudestAreHeardAndKeepTheirPlaceDownToHalfTheThreshold) {
    listener.engine->setMaxMixNum(2);
    // The three rounds build on each other, because who was heard in one decides who may stay in
    // the next.
    EXPECT_THAT(audible({{1, 2500}, {2, 1200}, {3, 300}, {4, 150}}), ElementsAre(1, 2));
    // Sender 3 becomes loud and joins, yet sender 2 keeps the place he had, so three are heard
    // despite a maximum of two.
    EXPECT_THAT(audible({{1, 2500}, {2, 1400}, {3, 2500}, {4, 150}}), ElementsAre(1, 2, 3));
    // Sender 2 has dropped too low and loses his place. Sender 4 does not get in with 1400, the
    // amplitude that was enough for sender 2 to stay.
    EXPECT_THAT(audible({{1, 2500}, {2, 300}, {3, 2500}, {4, 1400}}), ElementsAre(1, 3));
}

TEST_F(MixTest, OnlyMembersAreHeard) {
    const std::map<int64_t, double> everybody{{1, 2000}, {2, 2000}, {3, 2000}};
    listener.engine->setActiveParticipants(members({1, 2}));
    EXPECT_THAT(audible(everybody), ElementsAre(1, 2));
    listener.engine->setActiveParticipants(members({2, 3}));
    EXPECT_THAT(audible(everybody), ElementsAre(2, 3));
    // An empty list lifts the restriction rather than silencing the call.
    listener.engine->setActiveParticipants(members({}));
    EXPECT_THAT(audible(everybody), ElementsAre(1, 2, 3));
}

TEST_F(MixTest, SharedScreensSoundIsNotPlayedAndItsFilterGetsWhatIs) {
    struct Filter : QRVExternalAudioFilter {
        void onRecvExternalPlaybackbuffer(char*, int count) override { bytes += count; }
        virtual ~Filter() = default;
        size_t bytes = 0;
    };
    const auto filter = std::make_shared<Filter>();
    listener.engine->setExternalAudioFilter(filter);
    // Nobody has sent anything yet, and this tick must not reach the filter: `audible` clears
    // `heard`, so bytes counted here would break the equality at the end.
    listener.listen();

    listener.engine->setScreenShareOpened(true, 2);
    EXPECT_THAT(audible({{1, 2000}, {2, 2000}}), ElementsAre(1));
    // A sample has two bytes, so the filter got exactly the 100 ticks that were played.
    EXPECT_EQ(filter->bytes, 2 * listener.heard.size());
}

TEST_F(MixTest, OneVoiceIsHeardAmongHundredsOfSilentSenders) {
    const Packet silence = tonePackets(0.01, 300, 0).at(0);
    // Each of these 250 senders delivers a single silent packet and stays known to the listener
    // while sender 1 hums.
    for (int64_t uid = 1000; uid < 1250; ++uid) listener.receive(silence, uid);
    EXPECT_THAT(audible({{1, 2000}}), ElementsAre(1));
}

TEST_F(MixTest, LargeCallSuppressesSilenceAndRobotsDoNotCount) {
    QRVClock::setWallSource([] { return int64_t{4'000'000'000'000}; });
    const Samples silence(samplesIn(0.1));
    listener.engine->setMaxMixNum(2);

    listener.engine->setActiveParticipants(members({1, 2, 80412, 1804}));
    // Four members are listed, but the two with long uids must not count. All ten packets of the
    // 0.1 s go out, while three ordinary members below suppress them all.
    EXPECT_EQ(listener.say(silence).size(), 10);
    listener.engine->setActiveParticipants(members({1, 2, 3}));
    EXPECT_EQ(listener.say(silence).size(), 0);
    // The wall source is shared by the whole process, so it is put back for the tests that follow.
    QRVClock::setWallSource(nullptr);
}

TEST_F(MixTest, InALargeCallNoiseWithoutSpeechIsThinnedOut) {
    // Static, so that the lambda can read it without a capture.
    static std::atomic<int64_t> now{4'000'000'000'000};
    QRVClock::setWallSource([] { return now.load(); });
    listener.engine->setMaxMixNum(2);
    listener.engine->setActiveParticipants(members({1, 2, 3}));
    Samples spoken = delayed(speech(3.5), samplesIn(0.5));
    // Pads the speech with zeros to 10 s. The noise mixed in below runs through the whole, so
    // after the speech it is alone.
    spoken.resize(samplesIn(10));
    const Samples room = mixed(spoken, noise(10, 100));

    // The device delivers 20 ms at a time, which are two packets.
    const auto packetsSent = [&](double from, double to) {
        const short first = listener.engine->getCurrentRecordingSeqid();
        // The clock advances 20 ms with each block, in step with the sound, so decisions that
        // depend on time come out the same however fast the test runs.
        for (SampleSpan block = slice(room, from, to); block.size() >= 2 * Party::kTick; now += 20) {
            listener.hardware.record(block.first(2 * Party::kTick));
            block = block.subspan(2 * Party::kTick);
        }
        return listener.engine->getCurrentRecordingSeqid() - first;
    };
    // The stretches that are not counted still have to be recorded, to bring the detector into the
    // state that the next count is about.
    packetsSent(0, 1.5);
    EXPECT_EQ(packetsSent(1.5, 3.5), 200) << "speech";
    packetsSent(3.5, 8);
    // Two seconds make 200 packets at the full rate, as for speech above. Noise alone is sent at
    // half of that.
    EXPECT_EQ(packetsSent(8, 10), 100) << "noise";
    QRVClock::setWallSource(nullptr);
}

}  // namespace
