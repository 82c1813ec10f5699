/*
 * Checks the containers that audio passes through on its way to the decoder and the speaker: the
 * byte ring, the header of a packet and the jitter buffer. The jitter buffer tests put packets by
 * sequence number, pull them one at a time and compare the result as text. When a buffer is
 * destroyed it logs a line with a mark for what became of its packets, and audioLog() reads that
 * line as a second witness. Time moves only where a test advances the clock.
 */
#include <gmock/gmock.h>
#include <vuder/clock.h>

#include "audio/qrvaudioframecontext.h"
#include "audio/qrvjitterbuffer.h"
#include "audio/qrvringbuffer.h"
#include "support/logcapture.h"
#include "support/speech.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// A refused read gives a word instead of bytes, so one comparison covers both the result and the
// content.
std::string take(QRVRingBuffer& ring, int size) {
    std::string text(size, '?');
    return ring.getData(text.data(), size) ? text : "refused";
}

TEST(RingBufferTest, QueuesAllOrNothingAcrossTheEndOfItsStorage) {
    QRVRingBuffer ring(0);
    EXPECT_FALSE(ring.putData("0123456789", 10));
    EXPECT_TRUE(ring.putData("012345678", 9));
    // A refused read takes nothing out: the next one still starts at 0.
    EXPECT_EQ(take(ring, 10), "refused");
    EXPECT_EQ(take(ring, 7), "0123456");
    EXPECT_TRUE(ring.putData("abcde", 5));

    // "78abcde" is queued, 7 bytes, and 3 more would pass the limit of 9. As many bytes as the
    // frame has make way, "78a", although one would have been enough.
    ring.putFrame("XYZ", 3);
    EXPECT_EQ(take(ring, 7), "bcdeXYZ") << "a frame displaces the oldest bytes";
    EXPECT_EQ(ring.availableDataSize(), 0);
}

TEST(RingBufferTest, FastPlayCutsOnePitchPeriod) {
    // At 48000 Hz a period of 200 Hz is 240 samples, or 480 bytes, and one of 500 Hz is 96
    // samples, or 192 bytes. Silence loses 1 ms. Noise has no period to cut, and 10 ms of tone is
    // too little to work on.
    const std::pair<support::Samples, int> cases[] = {
        {support::tone(0.02, 200), 480}, {support::tone(0.02, 500), 192}, {support::Samples(960), 96},
        {support::noise(0.02, 3000), 0}, {support::tone(0.01, 500), 0},
    };
    for (const auto& [audio, cutBytes] : cases) {
        QRVRingBuffer ring;
        ring.setSampleRate(48000);
        for (size_t at = 0; at < audio.size(); at += 480) ring.putFrame(reinterpret_cast<const char*>(&audio[at]), 960);
        EXPECT_EQ(ring.tryFastPlay(0), cutBytes);
        EXPECT_EQ(ring.availableDataSize(), 2 * std::ssize(audio) - cutBytes);
    }
}

TEST(FrameContextTest, ReadsAndWritesTheWireFormat) {
    // The top bit of the first byte announces a volume, whose level is the low half of the third
    // byte: 0x3F gives 15. Without that bit the volume is -1, and bytes after the first are read
    // over and written back as zeros.
    const struct {
        Bytes received;
        int frameMs, volume;
        Bytes written;
    } cases[] = {
        {{0x80, 0, 0}, 20, 0, {0x80, 0, 0}},
        {{0xB0, 0x12, 0x3F}, 5, 15, {0xB0, 0x12, 0x3F}},
        {{0x20}, 40, -1, {0x20, 0, 0}},
        {{0x10, 0xAB, 0xCD, 0xEF}, 10, -1, {0x10, 0, 0}},
    };
    for (const auto& [received, frameMs, volume, written] : cases) {
        const auto context = QRVAudioFrameContext::initWithData(shared_const_buffer(received));
        ASSERT_TRUE(context);
        EXPECT_EQ(context->frameMs(), frameMs);
        EXPECT_EQ(context->getvolume(), volume);
        EXPECT_EQ(context->toData(), shared_const_buffer(written));
    }
    // With the volume bit set, two bytes are too few and four too many; without it, one byte or
    // four were accepted above.
    for (const Bytes& broken : {Bytes{}, Bytes{0x80, 0}, Bytes{0xB0, 0, 7, 0}})
        EXPECT_FALSE(QRVAudioFrameContext::initWithData(shared_const_buffer(broken)));

    // A second length replaces the first instead of mixing with its bits, and a volume above 15 is
    // ignored, so 7 stays.
    QRVAudioFrameContext context;
    context.setFlag(QRVAudioFrameMs5);
    context.setFlag(QRVAudioFrameMs10);
    context.setVolume(7);
    context.setVolume(16);
    EXPECT_EQ(context.toData(), shared_const_buffer(Bytes{0x90, 0, 7}));
}

class JitterBufferTest : public testing::Test {
protected:
    // The cast to 16 bits lets tests write numbers on both sides of the wrap from 65535 to 0. A
    // payload of 50 bytes stands for sound, one of 3 for silence.
    void put(std::initializer_list<int> seqids, size_t payloadSize = 50) {
        for (const int seqid : seqids)
            buffer->putFrame(std::make_shared<QRVBufferFrame>(
                QRVBufferFrame{.payload = shared_const_buffer(payloadSize), .seqid = static_cast<uint16_t>(seqid)}));
    }

    void putRange(int first, int last, size_t payloadSize = 50) {
        for (int seqid = first; seqid <= last; ++seqid) put({seqid}, payloadSize);
    }

    /// What the pulls give: seqids, with "f" for FEC and "d" for a drop, and "-" for nothing.
    std::string pull(int times) {
        std::string pulls;
        while (times-- > 0) {
            const auto frame = buffer->getFrame();
            pulls += !frame ? "-" : std::to_string(frame->seqid) + (frame->useFec ? "f" : frame->drop ? "d" : "");
            if (times > 0) pulls += " ";
        }
        return pulls;
    }

    /// Ends the buffer's life and begins another.
    std::string audioLog() {
        // The capture must be in place before the assignment, which destroys the old buffer and so
        // makes it write its line.
        const support::LogCapture log;
        buffer = std::make_unique<QRVJitterBuffer>();
        const std::string line = log.lines().at(0);
        return line.substr(std::min(line.find(':') + 2, line.size()));
    }

    /// The target length, to the nearest even number below: play starts at half of it.
    int packetsUntilPlayStarts() {
        while (!buffer->isWaiting()) pull(1);
        int count = 0;
        // Numbers go on rising across calls; starting again from 1 would make the packets late
        // ones.
        for (; buffer->isWaiting(); ++count) put({++nextSeqid});
        return count;
    }

    std::unique_ptr<QRVJitterBuffer> buffer = std::make_unique<QRVJitterBuffer>();
    int nextSeqid = 0;
};

TEST_F(JitterBufferTest, OrdersPacketsAndCoversGaps) {
    // Three packets start play. In the fourth case 11 to 13 are missing: 10 is repeated twice and
    // 14's FEC covers 13, logged as "rrf". With five missing, one pull gives nothing and one
    // number is skipped, "rrn0f"; with eleven missing, play jumps straight to 15. Where the
    // numbers do not wrap, the log stops short of the last packet played.
    const struct {
        std::vector<int> arrivals;
        std::string pulls, log;
    } cases[] = {
        {{1, 2}, "- -", ""},
        {{3, 1, 3, 2, 5, 4, 5}, "1 2 3 4 5 5 5 -", "1111"},
        {{1, 2, 3, 5, 6}, "1 2 3 5f 6", "111f1"},
        {{8, 9, 10, 14}, "8 9 10 10 10 14f", "111rrf"},
        {{8, 9, 10, 16}, "8 9 10 10 10 - 16f", "111rrn0f"},
        {{1, 2, 3, 15}, "1 2 3 15", "11100000000000"},
        {{65534, 65535, 0, 2, 3}, "65534 65535 0 2f 3", "f1"},
    };
    for (const auto& [arrivals, pulls, log] : cases) {
        for (const int seqid : arrivals) put({seqid});
        EXPECT_EQ(pull(std::ranges::count(pulls, ' ') + 1), pulls);
        EXPECT_EQ(audioLog(), log) << pulls;
    }
}

TEST_F(JitterBufferTest, LatePacketsAreOnlyRecorded) {
    put({1, 2, 3, 9, 10});
    pull(7);
    // A late packet turns its mark into a capital: 4 was repeated (R), 6 had nothing (N), 7 was
    // skipped (O) and 8 was covered by FEC (F). 5 never comes and keeps its small r.
    put({4, 6, 7, 8, 9});
    EXPECT_EQ(pull(1), "10");
    EXPECT_EQ(audioLog(), "111RrNOF1");
}

TEST_F(JitterBufferTest, LatePacketAtTheWrapDoesNotStallPlayback) {
    put({65533, 65534, 0, 1, 2});
    EXPECT_EQ(pull(3), "65533 65534 0f");
    // 65535 is the larger number but lies behind 0, which has been played. A plain comparison
    // would take it for a packet far ahead.
    put({65535});
    EXPECT_EQ(pull(2), "1 2");
}

TEST_F(JitterBufferTest, LongWaitsCloseTogetherAreLoggedAsOneOutage) {
    for (const int waits : {6, 21, 21}) {
        packetsUntilPlayStarts();
        while (!buffer->isWaiting()) pull(1);
        // The buffer is drained first, so these pulls all fall into the wait.
        pull(waits);
    }
    packetsUntilPlayStarts();
    pull(2);
    EXPECT_EQ(audioLog(), "111w_11u111u1");
}

TEST_F(JitterBufferTest, GrowsToItsProfilesLimitWhenItKeepsRunningEmptyAndForgetsThatInALongSilence) {
    std::vector<int> starts;
    for (int i = 0; i < 9; ++i) starts.push_back(packetsUntilPlayStarts());
    EXPECT_THAT(starts, testing::ElementsAre(3, 3, 4, 6, 8, 10, 13, 15, 15));

    // Four more packets of target raise the start by two, from 15 to 17. The smaller request that
    // follows does not take this back.
    buffer->setExtraForVideoDelay(4);
    buffer->setExtraForVideoDelay(1);
    EXPECT_EQ(packetsUntilPlayStarts(), 17);
    buffer->setAudioPreferredMode(2);
    EXPECT_EQ(packetsUntilPlayStarts(), 12);

    // The first pulls empty the queue and the rest find nothing, which brings the start from 12
    // back to 3.
    pull(150);
    EXPECT_EQ(packetsUntilPlayStarts(), 3);
}

TEST_F(JitterBufferTest, ShrinksAfterAPeriodWithAReserveToSpare) {
    putRange(1, 10);
    pull(2);
    put({11});
    EXPECT_FALSE(buffer->isFastPlaying());

    // Nine packets were already waiting when 11 came, but too little time had passed. After five
    // seconds the next arrival sets off the fast play.
    QRVClock::advance(5s);
    put({12});
    EXPECT_TRUE(buffer->isFastPlaying());
    pull(7);
    EXPECT_EQ(buffer->getState(), QRVJitterBuffer::Playing);
}

TEST_F(JitterBufferTest, BacklogDropsSilenceButOnlyHurriesSound) {
    putRange(1, 3, 3);
    putRange(4, 5);
    putRange(6, 62, 3);
    // Silent packets are dropped one after another at first and then every other one, while 4 and
    // 5 are kept. The log marks what was played in this state with 4.
    EXPECT_EQ(pull(9), "1d 2d 3d 4 5 6d 7 8d 9");
    EXPECT_EQ(audioLog(), "ddd44d4d");
}

TEST_F(JitterBufferTest, OverflowErasesTheOldestPackets) {
    putRange(1, 201);
    // Packet 201 is one too many, and twenty make way for it, not just one.
    EXPECT_EQ(pull(1), "21");
}

}  // namespace
