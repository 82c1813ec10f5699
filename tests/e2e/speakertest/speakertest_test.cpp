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
        const size_t before = speaker.samples().size();
        ASSERT_TRUE(party.run("testSpeakerStart", file, finishInCallback));
        EXPECT_EQ(party.await("onTestSpeakerFinished").at(0), 6) << "the meter's level";
        speaker.next(0.2);

        const Samples heard = speaker.samples();
        double loudest = 0;
        for (size_t at = before; at + kWindow <= heard.size(); at += kWindow)
            loudest = std::max(loudest, amplitudeAt(SampleSpan(heard).subspan(at, kWindow), kChimeHz));
        EXPECT_NEAR(loudest, kChimeAmplitude, kChimeAmplitude / 10);
    }

    static bool hearsSpeech(const Recording& speaker) {
        return waitUntil([&] { return levelDb(speaker.next(0.5)) > -45; });
    }

    static constexpr double kChimeHz = 1000;
    static constexpr double kChimeAmplitude = 12000;
    static constexpr size_t kWindow = samplesIn(0.05);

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

    const auto talk = his.playInto("lapel", speech(120));
    connect(alice, bob);
    EXPECT_TRUE(hearsSpeech(*desk));

    expectChime(alice, *desk, file, false);
    ASSERT_TRUE(waitUntil([&] { return levelDb(desk->next(0.5)) < -80; }));
    alice.run("testSpeakerFinish");
    EXPECT_TRUE(hearsSpeech(*desk));
    EXPECT_EQ(alice.pending("onTestSpeakerFinished"), 0U);
}

TEST_F(SpeakerTestTest, DoesNotClaimToPlayWithoutASoundServer) {
    Party alice(server, 11);
    EXPECT_FALSE(alice.run("testSpeakerStart", file, false));
    alice.run("testSpeakerFinish");
}

}  // namespace
