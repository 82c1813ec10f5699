/*
 * Follows audio through the two ends of a call: the rules and codec that decide how it is sent,
 * the session that cuts captured sound into labelled packets, the session that decodes and ranks
 * one sender, and the mixer that adds the senders up. The session tests feed blocks or packets in
 * directly and look at what comes out of the same call, so no threads or devices take part. Sizes
 * are in bytes of 16-bit samples: 10 ms at 48000 Hz are 480 samples, or 960 bytes.
 */
#include <gmock/gmock.h>
#include <ravor/audio/qrvaudiographdelegate.h>
#include <vuder/clock.h>

#include "audio/enginerules.h"
#include "audio/qrvaudioframecontext.h"
#include "audio/qrvaudiomixer.h"
#include "audio/qrvaudiosessionin.h"
#include "audio/qrvaudiosessionout.h"
#include "audio/qrvopus.h"
#include "support/logcapture.h"
#include "support/speech.h"

namespace {

using namespace support;

shared_const_buffer bufferOf(const Samples& audio) {
    return {audio.data(), 2 * audio.size()};
}

std::shared_ptr<QRVAudioFrameContext> tenMsContext(int volume = 0) {
    auto context = std::make_shared<QRVAudioFrameContext>();
    context->setFlag(QRVAudioFrameMs10);
    context->setVolume(volume);
    return context;
}

TEST(SendLadderTest, ChoosesQualityAndFrameLengthByBudget) {
    // Each format is a quality and a frame length in ms. The previous length matters near the
    // limits: a budget of 30 keeps 40 ms after 40, but gives 20 after 10, so a budget that wavers
    // does not flip the length each time. With several parties, 400 gives quality 8.
    const struct {
        int budget, previousMs;
        bool multiparty;
        audiorules::SendFormat format;
    } cases[] = {
        {29, 10, false, {0, 40}}, {30, 40, false, {1, 40}}, {30, 10, false, {1, 20}},  {59, 0, false, {1, 20}},
        {60, 40, false, {1, 20}}, {99, 40, false, {1, 20}}, {80, 10, false, {1, 10}},  {100, 20, false, {2, 10}},
        {120, 0, false, {3, 10}}, {160, 0, false, {4, 10}}, {600, 0, false, {10, 10}}, {400, 0, true, {8, 10}},
    };
    for (const auto& [budget, previousMs, multiparty, format] : cases)
        EXPECT_EQ(audiorules::sendFormatFor(budget, previousMs, multiparty), format) << budget << ", " << previousMs;
}

TEST(OpusTest, RedundancyRebuildsLostSpeechBetterThanConcealment) {
    const Samples spoken = speech(4);
    for (const auto& [frameMs, quality] : {std::pair{10, 3}, {20, 1}, {40, 0}}) {
        const auto makeCodec = [ms = frameMs] { return QRVOpus::initWithSampleRate(48000, ms); };
        // Only the first codec encodes. Each has a decoder state of its own, because a loss
        // affects how the packets after it are decoded.
        const auto lossless = makeCodec(), repairing = makeCodec(), concealing = makeCodec();
        lossless->setQuality(quality);
        const int frame = lossless->getEncodeFrameSize();
        Samples intact(spoken.size()), rebuilt(spoken.size()), concealed(spoken.size());

        // Every fourth packet is lost.
        for (int i = 0, at = 0; at + frame <= std::ssize(spoken); ++i, at += frame) {
            uint8_t packet[1920];
            const int size = lossless->encode(&spoken[at], packet, frame);
            lossless->decode(packet, &intact[at], size);
            if (i % 4 == 2) continue;
            // The packet after a loss carries a coarse copy of the lost frame. That copy must be
            // decoded before the packet itself, since the decoder works through time in order; the
            // other codec fills the same hole by guessing.
            if (i % 4 == 3) {
                repairing->decodeWithFEC(packet, &rebuilt[at - frame], size);
                concealing->decode(nullptr, &concealed[at - frame], 0);
            }
            repairing->decode(packet, &rebuilt[at], size);
            concealing->decode(packet, &concealed[at], size);
        }
        // The yardstick is the decoded audio without loss, not the speech, so ordinary coding
        // error does not count against either.
        const auto errorDb = [&](const Samples& heard) { return levelDb(mixed(heard, scaled(intact, -1))); };
        EXPECT_LT(errorDb(rebuilt), errorDb(concealed) - 3) << frameMs << " ms";
    }
}

TEST(OpusTest, EachQualityStepSetsItsBitRateFromTheNextFrameOn) {
    // 2400 bits a second a step above 6000, for every 8000 samples a second.
    const struct {
        int rate, step, bitsPerSecond;
    } steps[] = {
        {48000, 3, 79200}, {48000, 0, 36000}, {48000, 10, 180000}, {48000, 5, 108000},
        {16000, 3, 26400}, {16000, 0, 12000}, {16000, 10, 60000},  {16000, 5, 36000},
    };
    std::shared_ptr<QRVOpus> codec;
    Samples hiss;
    for (const auto& [rate, step, bitsPerSecond] : steps) {
        // One codec serves all steps of a rate, so that a step changes an encoder already at work.
        // A new one is made only when the 20 ms frame changes from 960 to 320 samples.
        if (!codec || codec->getEncodeFrameSize() != rate / 50) {
            codec = QRVOpus::initWithSampleRate(rate, 20);
            hiss = noise(2, 3000, rate);
        }
        const int frame = codec->getEncodeFrameSize();
        const int before = codec->getEncoderBitRate();
        ASSERT_EQ(codec->setQuality(step), step);
        EXPECT_EQ(codec->getEncoderBitRate(), before) << "a step waits for the next frame";

        int64_t bytes = 0;
        for (int at = 0; at + frame <= std::ssize(hiss); at += frame) {
            uint8_t packet[1920];
            bytes += codec->encode(&hiss[at], packet, frame);
        }
        EXPECT_EQ(codec->getEncoderBitRate(), bitsPerSecond) << rate << " Hz, step " << step;
        // The variable rate spends at most what it is allowed, and on full-band noise nearly all of it.
        const double spent = static_cast<double>(bytes) * 8 / 2;
        EXPECT_GE(spent, bitsPerSecond * 0.8) << rate << " Hz, step " << step;
        EXPECT_LE(spent, bitsPerSecond * 1.02) << rate << " Hz, step " << step;
    }
    // Steps outside 0 to 10 are clamped, and the step actually set is returned.
    EXPECT_EQ(codec->setQuality(12), 10);
    EXPECT_EQ(codec->setQuality(-3), 0);
}

TEST(MixerTest, SaturatesSymmetrically) {
    struct Sources : QRVAudioMixerDelegate {
        std::vector<shared_const_buffer> requestDataFromAudioInsOfSize(int) override {
            return {bufferOf({20000, -20000, -32768, 5}), bufferOf({20000, -20000, 0, -7})};
        }
    };
    QRVAudioMixer mixer;
    mixer.delegate = std::make_shared<Sources>();
    Samples out(4);
    mixer.requestData(reinterpret_cast<char*>(out.data()), 8);
    // The sums 40000 and -40000 are cut to 32767 and -32767. The lower limit holds for a single
    // loud source too: -32768 + 0 becomes -32767.
    EXPECT_EQ(out, (Samples{32767, -32767, -32767, -2}));
}

class SendSessionTest : public testing::Test {
protected:
    struct Packets : QRVAudioSessionOutDelegate {
        int outputAudioData(shared_const_buffer, std::shared_ptr<QRVAudioFrameContext> context, short seqid) override {
            volumes.push_back(context->getvolume());
            // Numbers start at 1 and have no holes, since the volume of this packet has just been
            // added.
            EXPECT_EQ(seqid, std::ssize(volumes));
            return 0;
        }
        void reportAudioVolumeOfSelf(int) override {}

        std::vector<int> volumes;
    };

    SendSessionTest() { session->delegate = packets; }

    /// The volume levels of the packets that this much of a constant signal yields.
    std::vector<int> capture(int ms, int16_t value) {
        // Packets are handed over before the call returns, so whatever lies beyond the old size
        // belongs to this block.
        const size_t before = packets->volumes.size();
        session->processNewAudioCaptureData({.data = bufferOf(Samples(48 * ms, value))}, tenMsContext());
        return {packets->volumes.begin() + before, packets->volumes.end()};
    }

    const std::shared_ptr<Packets> packets = std::make_shared<Packets>();
    const std::shared_ptr<QRVAudioSessionOut> session = QRVAudioSessionOut::init(48000, 10);
};

TEST_F(SendSessionTest, BlanksTheFirstHalfSecondAndThenLabelsEachFrameWithItsLevel) {
    // The signal is loud, yet all 50 frames carry level 0, because the session blanks them.
    EXPECT_EQ(capture(500, 5000), std::vector<int>(50, 0));
    // The sign does not count. Level 1 begins at a mean of 10, and 15 at 1200.
    for (const auto& [mean, level] : {std::pair{9, 0}, {10, 1}, {-1199, 14}, {1200, 15}})
        EXPECT_EQ(capture(10, static_cast<int16_t>(mean)), std::vector{level});

    // 25 ms give two frames and leave 5 ms; with the next 25 there are 30, so three frames.
    EXPECT_EQ(capture(25, 100).size(), 2);
    EXPECT_EQ(capture(25, 100).size(), 3) << "the remainder waits for the next block";

    const Samples quiet(480, 10);
    // 959 bytes hold 479 whole samples and half of one. Together with the next 960 samples they
    // make two frames. Had the odd byte been kept, all samples after it would be shifted by a
    // byte, and 10 would be read as 2560.
    session->processNewAudioCaptureData({.data = {quiet.data(), 2 * quiet.size() - 1}}, tenMsContext());
    EXPECT_EQ(capture(20, 10), (std::vector{1, 1})) << "a broken sample is dropped";
}

TEST_F(SendSessionTest, SilenceSuppressionHoldsBackOnlyVoicelessFramesWithinTheGap) {
    // Being static, the variable can be read by a source that captures nothing.
    static std::atomic<int64_t> now = currentTimeMs();
    QRVClock::setWallSource([] { return now.load(); });
    // Gets the blanked start out of the way, so that what follows is judged by its own sound.
    capture(500, 0);
    session->silenceSuppression = true;
    session->silenceGap = 1;
    EXPECT_EQ(capture(20, 100).size(), 2);

    session->muted = true;
    // Both muted frames see the same time. Once one has been sent, the other falls within the gap
    // and is held back.
    now += 20;
    EXPECT_EQ(capture(20, 100).size(), 1);
    QRVClock::setWallSource(nullptr);
}

class ReceiveSessionTest : public testing::Test {
protected:
    static constexpr int64_t kSender = 7;

    /// Packets of 10 ms that carry no volume level, and so leave the priority alone.
    void receive(int count, QRVAudioSessionIn& into, int64_t from = kSender) {
        const uint8_t flag = QRVAudioFrameMs10;
        for (int i = 0; i < count; ++i)
            into.processReceiveAudioData(tonePacket(), QRVAudioFrameContext::initWithData({&flag, 1}), ++seqid, from);
    }

    shared_const_buffer tonePacket() {
        // 10 ms of 400 Hz are four whole periods, so packets that each begin at phase zero still
        // join without a jump.
        const Samples audio = tone(0.01, 400);
        uint8_t packet[480];
        const int size = encoder->encode(audio.data(), packet, 480);
        return {packet, static_cast<size_t>(size)};
    }

    const std::shared_ptr<QRVOpus> encoder = QRVOpus::initWithSampleRate(48000, 10);
    const std::shared_ptr<QRVAudioSessionIn> session = QRVAudioSessionIn::init(48000, 10, kSender, nullptr);
    short seqid = 0;
};

TEST_F(ReceiveSessionTest, EntersTheMixAtTheThresholdAndStaysDownToHalfOfIt) {
    receive(10, *session);
    // The priority stays at 100. A sender outside needs the whole threshold: 101 keeps it out and
    // 100 lets it in. Inside it needs only half, rounded down: 201 asks for 100, but 202 asks for
    // 101 and puts it out. Then 150 counts in full again, so it does not return.
    for (const auto& [threshold, mixed] : {std::pair{101, false}, {100, true}, {201, true}, {202, false}, {150, false}})
        EXPECT_EQ(session->requestDataOfSize(960, threshold).size(), mixed ? 960 : 0) << threshold;
    // Five pulls of 10 ms used up five packets, although three of them returned nothing.
    EXPECT_EQ(session->currentSeqid, 5) << "it keeps pace outside the mix too";
}

TEST_F(ReceiveSessionTest, SenderWhoseLevelHasFallenToZeroLeavesEvenTheLowestThreshold) {
    receive(10, *session);
    EXPECT_EQ(session->requestDataOfSize(960, 1).size(), 960);
    while (session->mixPriority > 0) session->processReceiveAudioData(tonePacket(), tenMsContext(0), ++seqid, kSender);
    // Half of 1 is 0 in whole numbers, so a priority of 0 would pass that test and the sender
    // would never leave.
    EXPECT_TRUE(session->requestDataOfSize(960, 1).empty());
    EXPECT_FALSE(session->mixing);
}

TEST_F(ReceiveSessionTest, PriorityRisesFastFallsSlowlyAndDecaysWhileNothingComes) {
    // The payloads are empty, so only the levels have an effect.
    session->processReceiveAudioData({}, tenMsContext(15), 1, kSender);
    EXPECT_EQ(session->mixPriority, 320);
    session->processReceiveAudioData({}, tenMsContext(0), 2, kSender);
    EXPECT_EQ(session->mixPriority, 304);
    // The packet comes from another sender and must not count: a level of 15 would have raised the
    // priority. Only the pull that finds nothing to play lowers it, from 304 to 297.
    session->processReceiveAudioData({}, tenMsContext(15), 3, kSender + 1);
    EXPECT_TRUE(session->requestDataOfSize(960, 1).empty());
    EXPECT_EQ(session->mixPriority, 297);
}

TEST_F(ReceiveSessionTest, OnlyAnIdThatBeginsWithTheRobotMarkIsNeverMixed) {
    // 1804 also contains 804, but not at the front, and 805 shares only its first two digits with
    // the refused id.
    for (const auto& [uid, heard] : {std::pair{80412, false}, {1804, true}, {805, true}}) {
        const auto sender = QRVAudioSessionIn::init(48000, 10, uid, nullptr);
        receive(3, *sender, uid);
        EXPECT_EQ(!sender->requestDataOfSize(960, 1).empty(), heard) << uid;
    }
}

TEST_F(ReceiveSessionTest, PullsOfAnySizeAreServedWithoutLosingTheSampleBoundary) {
    receive(10, *session);
    // The sizes add up to 1000 bytes, so the next pull starts on a whole sample, though the first
    // one ended in the middle of one. A byte lost on the way would shift all later samples and
    // spoil the pitch.
    for (const size_t size : {1, 38, 961}) EXPECT_EQ(session->requestDataOfSize(size, 1).size(), size);

    const auto pulled = session->requestDataOfSize(4800, 1);
    EXPECT_NEAR(pitchHz({reinterpret_cast<const int16_t*>(pulled.data()), 2400}), 400, 5);
    // Far more than the ten packets hold, yet the answer has the full size.
    EXPECT_EQ(session->requestDataOfSize(600000, 1).size(), 600000);
}

TEST_F(ReceiveSessionTest, PlaysSilenceWhenNothingCanBeDecoded) {
    const LogCapture log;
    // Opus does not support 44100 Hz. The session is still created, but each decode fails and a
    // pull of 882 bytes, 10 ms at this rate, gives silence of that length.
    const auto undecodable = QRVAudioSessionIn::init(44100, 10, kSender, nullptr);
    receive(3, *undecodable);
    EXPECT_EQ(undecodable->requestDataOfSize(882, 1), shared_const_buffer(882));
    EXPECT_TRUE(log.contains("opous decode with NULL failed"));

    // With rates as low as these no session is made at all, and init returns null.
    EXPECT_FALSE(QRVAudioSessionIn::init(0, 10, kSender, nullptr));
    EXPECT_FALSE(QRVAudioSessionOut::init(100, 10));
}

}  // namespace
