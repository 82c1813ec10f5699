#include <gtest/gtest.h>

#include "e2e/harness/party.h"
#include "support/audioserver.h"

using namespace e2e;
using namespace support;

namespace {

class SpeakerTestTest : public testing::Test {
protected:
    SpeakerTestTest() {
        const Samples chime = tone(1.5, kChimeHz, kChimeAmplitude);
        writeFile(file, {reinterpret_cast<const char*>(chime.data()), chime.size() * sizeof(int16_t)});
    }

    /// Plays the chime to its end.
    static void expectChime(Party& party, const Recording& speaker, const std::string& file, bool finishInCallback) {
        const size_t before = speaker.count();
        ASSERT_TRUE(party.run("testSpeakerStart", file, finishInCallback));
        EXPECT_EQ(party.await("onTestSpeakerFinished").at(0), 6) << "the meter's level";
        EXPECT_TRUE(playsChime(speaker, before));
    }

    static bool playsChime(const Recording& speaker, size_t from) {
        return waitUntil([&] {
            const Samples heard = speaker.samples(from);
            if (heard.size() < samplesIn(0.2)) return false;
            from += heard.size();
            return std::abs(peakAmplitudeAt(heard, kChimeHz) - kChimeAmplitude) < kChimeAmplitude / 10;
        });
    }

    /// The wait includes the setting up of the call's media.
    static bool hearsSpeech(const Recording& speaker) {
        return waitUntil([&] { return levelDb(speaker.next(0.1)) > -45; }, kDeadline * 3);
    }

    static constexpr double kChimeHz = 1000;
    static constexpr double kChimeAmplitude = 12000;

    TestServer server;
    TempDir directory;
    const std::string file = directory / "chime.pcm";
};

TEST_F(SpeakerTestTest, PlaysTheFileAndLeavesCallsTheirSoundBeforeAndDuringOne) {
    AudioServer hers;
    hers.addSpeaker({"desk"});
    hers.addMicrophone({"boom"});
    AudioServer his;
    his.addSpeaker({"shelf"});
    his.addMicrophone({"lapel"});
    Party alice(server, 11, hers.environment());
    Party bob(server, 22, his.environment());
    const auto desk = hers.record("desk");

    EXPECT_FALSE(alice.run("testSpeakerStart", file + ".missing", false));
    expectChime(alice, *desk, file, true);

    const auto talk = his.loopInto("lapel", speech(10));
    connect(alice, bob);
    EXPECT_TRUE(hearsSpeech(*desk));

    expectChime(alice, *desk, file, false);
    ASSERT_TRUE(waitUntil([&] { return levelDb(desk->next(0.5)) < -80; }));
    alice.run("testSpeakerFinish");
    EXPECT_TRUE(hearsSpeech(*desk));
    EXPECT_EQ(alice.pending("onTestSpeakerFinished"), 0U);
}

TEST_F(SpeakerTestTest, MicrophoneIsMeteredBeforeACallAndAnExternalStreamIsHeardInIt) {
    AudioServer hers;
    hers.addSpeaker({"desk"});
    hers.addMicrophone({"boom"});
    AudioServer his;
    Party alice(server, 11, hers.environment());
    Party bob(server, 22, his.environment());

    const auto hum = hers.loopInto("boom", tone(2, 300, 7000));
    ASSERT_TRUE(alice.run("meterMicrophone"));
    EXPECT_TRUE(waitUntil([&] { return alice.run("loudestMicrophoneLevel") == 5; }));

    connect(alice, bob);
    const auto desk = hers.record("desk");
    constexpr int kStreamRate = 22050;
    const Samples piece = tone(0.02, kChimeHz, kChimeAmplitude, kStreamRate);
    ASSERT_TRUE(waitUntil([&] { return alice.run("playExternal", kStreamRate, piece, 100) == true; }));
    EXPECT_TRUE(playsChime(*desk, 0));
}

TEST_F(SpeakerTestTest, DoesNotClaimToPlayWithoutASoundServer) {
    Party alice(server, 11);
    EXPECT_FALSE(alice.run("testSpeakerStart", file, false));
    alice.run("testSpeakerFinish");
}

}  // namespace
