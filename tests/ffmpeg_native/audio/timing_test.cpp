// The rules that keep capture and playback in step with real time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <thread>

#include "audio/packetqueue.h"
#include "ffmpeg_native/audiodevicethreads.h"
#include "ffmpeg_native/audioopenorder.h"
#include "ffmpeg_native/audiooutput.h"
#include "ffmpeg_native/audiotask.h"
#include "ffmpeg_native/capturefiller.h"
#include "ffmpeg_native/capturerounds.h"
#include "support/logcapture.h"
#include "support/speech.h"
#include "support/wait.h"

using namespace support;
using testing::ElementsAre;

namespace {

constexpr int kRate = 48000;
constexpr int64_t kTickNs = 20 * kNsPerMs;

/// Runs on a clock of its own, on which every sleep takes 1 ms too long.
class SimulatedTask : public PreciseTickedTask {
public:
    SimulatedTask() : PreciseTickedTask(20, [] { return now; }) {}

    void runRounds(int count, int64_t workMs) {
        workNs_ = workMs * kNsPerMs;
        while (count-- > 0) runOneRound();
    }

    static inline int64_t now = 0;

private:
    bool shouldStop() override { return false; }
    void runOnce() override { now += workNs_; }
    void scheduleTaskInNano(int64_t delay) override { now += delay + kNsPerMs; }

    int64_t workNs_ = 0;
};

TEST(PreciseTickedTaskTest, AveragesOneRoundATickThroughOversleepingAndAStall) {
    SimulatedTask task;
    task.runRounds(100, 3);
    task.runRounds(1, 500);
    task.runRounds(899, 3);
    EXPECT_NEAR(SimulatedTask::now, 1000 * kTickNs, 2 * kNsPerMs);
}

TEST(AudioTaskTest, StandingLatenessIsWrittenOffAndHopelessLatenessAsksForOneRestart) {
    int restarts = 0;
    AudioTask task(20, "input", {.requestRestart = [&] { ++restarts; }});
    const auto roundsUntilWriteOff = [&](int lateTicks) {
        for (int round = 1; round <= 3000; ++round) {
            const int64_t left = task.handleTimeDiffLargerThenTickDuration(lateTicks * kTickNs, 0, 0);
            if (left == (lateTicks - 20) * kTickNs) return round;
        }
        return 0;
    };
    EXPECT_EQ(roundsUntilWriteOff(15), 0);
    EXPECT_EQ(roundsUntilWriteOff(30), 1001);
    EXPECT_EQ(roundsUntilWriteOff(60), 2501);
    EXPECT_EQ(roundsUntilWriteOff(100), 0);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(roundsUntilWriteOff(101), 0);
    EXPECT_EQ(restarts, 1);
}

TEST(AudioTaskTest, BodyThatThrowsEndsTheTaskButNotTheDeviceThreads) {
    using namespace std::chrono_literals;
    const LogCapture log;
    AudioDeviceThreads threads;
    std::atomic<int> rounds{0};
    const auto task =
        std::make_shared<AudioTask>(20, "input", AudioTask::Hooks{.post = threads.rounds(), .body = [&](AudioTask*) {
                                                                      ++rounds;
                                                                      throw std::runtime_error("out of memory");
                                                                  }});
    task->start();
    ASSERT_TRUE(waitUntil([&] { return log.contains("io_context for audio throws exception. out of memory"); }));

    std::atomic<int> jobs{0};
    for (int i = 0; i < 4; ++i) {
        threads.rounds()([&] { ++jobs; });
        threads.deliveries()([&] { ++jobs; });
    }
    EXPECT_TRUE(waitUntil([&] { return jobs == 8; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rounds, 1);
}

TEST(CaptureFillerTest, LengthFollowsTheMeasuresThatAgree) {
    struct Case {
        int gapMs, behindClockMs, behindPlaybackMs, skippedReads;
        int fillerMs;
    };
    constexpr Case kCases[] = {
        {2, 50, 0, 0, 0},      // Timestamp jitter.
        {8, 8, 0, 0, 8},       // Less than a packet: by the clock.
        {8, 5, 0, 0, 0},       // Too little to matter.
        {65, 0, 0, 1, 60},     // The rounds saw it: by the timestamps.
        {60, -21, 0, 1, 0},    // Unless capture is ahead of the clock,
        {60, 0, -81, 1, 0},    // or of playback,
        {600, 600, 0, 1, 0},   // or the gap is huge.
        {60, -1, 0, 0, 0},     // The rounds did not see it: the limits are tighter.
        {60, 60, -61, 0, 0},   //
        {310, 310, 0, 0, 0},   //
        {100, 30, 0, 0, 30},   // The clock has much less.
        {25, 12, 0, 0, 25},    // They roughly agree: the larger,
        {25, 12, 101, 0, 30},  // rounded up while playback is far ahead.
        {13, 12, 101, 0, 20},  //
        {35, 12, 101, 0, 35},  //
    };
    for (const auto& [gapMs, behindClockMs, behindPlaybackMs, skippedReads, fillerMs] : kCases) {
        const CaptureShortfall shortfall{kRate, gapMs * 1000, behindClockMs * 48, behindPlaybackMs * 96, skippedReads};
        EXPECT_EQ(fillerLengthMs(shortfall), fillerMs) << shortfall.text() << ", skipped " << skippedReads;
    }
}

TEST(CaptureRoundsTest, GapAfterASkippedRoundIsFilledBeforeTheBlock) {
    const auto packet = [](char value, int gapMs) {
        const PcmBlock block = PcmBlock::allocate(1920);
        std::fill_n(block.bytes.get(), block.size, value);
        return CapturedAudio{block, gapMs * 1000};
    };
    std::deque<std::optional<CapturedAudio>> reads{{}, packet('a', 0), {}, {}, {}, {}, packet('b', 60)};
    std::vector<std::string> delivered;
    AudioFlow flow;
    CaptureRounds rounds(kRate, flow,
                         {.isStarted = [] { return true; },
                          .read =
                              [&](bool) {
                                  auto next = reads.at(0);
                                  reads.pop_front();
                                  return next;
                              },
                          .deliver = [&](PcmBlock block) { delivered.emplace_back(block.bytes.get(), block.size); }});
    const LogCapture log;
    for (int round = 0; round < 3; ++round) rounds.input_task();

    const std::string b(1920, 'b');
    EXPECT_THAT(delivered, ElementsAre(std::string(1920, 'a'), std::string(3840, '\0') + b, b));
    EXPECT_EQ(flow.recordedBytes, 5 * 1920);
    EXPECT_EQ(log.count("audio recording failed after wait :30 ms, skip it."), 1U);
}

/// Ten minutes of a reader that takes a packet a tick. Returns the most that ever waited in the last one.
size_t backlogAfterTenMinutes(const std::function<size_t(int tick)>& arriving, int& gaps) {
    compat::PacketQueue queue(1000);
    std::vector<uint8_t> packet(queue.packetBytes());
    size_t backlog = 0;
    int64_t expected = 0;
    for (int tick = 0; tick < 30000; ++tick) {
        queue.push(nullptr, arriving(tick));
        if (queue.packets() == 0) continue;
        const int64_t position = queue.pop(packet);
        gaps += position != std::exchange(expected, position + 1);
        if (tick >= 27000) backlog = std::max(backlog, queue.packets());
    }
    return backlog;
}

TEST(PacketQueueTest, DelayDoesNotGrowAndBurstsLoseNothing) {
    struct Case {
        const char* source;
        std::function<size_t(int)> arriving;
        size_t backlog;
        int gaps;
    };
    const Case cases[] = {
        {"runs 0.1% fast", [](int) { return 1001; }, 1, 29},
        {"stalls once", [](int tick) { return tick < 100 || tick > 110 ? 1000
                                              : tick == 110            ? 11000
                                                                       : 0; }, 0, 1},
        {"delivers 100 ms at a time", [](int tick) { return tick % 5 == 0 ? 5000 : 0; }, 4, 0},
    };
    for (const Case& test : cases) {
        int gaps = 0;
        EXPECT_EQ(backlogAfterTenMinutes(test.arriving, gaps), test.backlog) << test.source;
        EXPECT_EQ(gaps, test.gaps) << test.source;
    }
}

TEST(PlaybackConverterTest, FillsEveryBlockWithAnUnbrokenTone) {
    for (const PcmFormat speaker : {PcmFormat{44100, 2}, PcmFormat{48000, 2}, PcmFormat{96000, 1}}) {
        SCOPED_TRACE(speaker.rate);
        const auto converter = PlaybackConverter::create(kRate, speaker);
        const Samples source = tone(3, 500);
        const auto* next = reinterpret_cast<const char*>(source.data());
        Samples block(static_cast<size_t>(512 * speaker.channels));
        Samples played;
        while (played.size() < samplesIn(2, speaker.rate)) {
            const std::span bytes(reinterpret_cast<char*>(block.data()), block.size() * 2);
            const std::span input = converter->inputFor(converter->demandFor(bytes.size()));
            std::copy_n(std::exchange(next, next + input.size()), input.size(), input.begin());
            converter->convertInto(bytes);
            for (size_t i = 0; i < block.size(); i += speaker.channels) played.push_back(block[i]);
        }
        // A single inserted sample would shift the phase and spoil this.
        const SampleSpan steady = slice(played, 0.1, 1.9, speaker.rate);
        EXPECT_NEAR(amplitudeAt(steady, 500, speaker.rate), std::ranges::max(steady), 20);
        EXPECT_GT(std::ranges::max(steady), 5000);
    }
}

TEST(AudioOutputTest, BlocksAreTwentyMillisecondsButNoShorterThan480Samples) {
    for (const auto& [rate, samples] : {std::pair{16000, 480}, {44100, 882}, {48000, 960}, {24050, 482}})
        EXPECT_EQ(playbackBlockSamples(rate), samples) << rate;
}

TEST(AudioOutputTest, LeadOverNinetyMsIsHalvedWhenTheEchoCancellerStartsAfresh) {
    struct Owner : AudioOutput::Source {
        unsigned fillPlayback(std::span<char>) override { return 0; }
        void requestRestart() override {}
        bool triggerFakeRestart() override {
            ++asked;
            return agrees;
        }
        bool agrees = true;
        int asked = 0;
    };
    // The further playback leads, the likelier that the draw lets it be.
    const struct {
        int leadMs;
        uint32_t draw;
        bool agrees, asked;
    } cases[] = {
        {90, 9, true, false},  {91, 0, true, false},   {91, 1, true, true},    {119, 1, true, false},
        {120, 3, true, true},  {239, 8, true, true},   {1000, 8, true, false}, {1000, 19, true, true},
        {200, 9, false, true}, {-500, 9, true, false},
    };
    for (const auto& [leadMs, draw, agrees, asked] : cases) {
        SCOPED_TRACE(testing::Message() << leadMs << " ms, draw " << draw);
        AudioFlow flow;
        flow.recordedBytes = 96'000;
        flow.playedBytes = flow.recordedBytes + int64_t{leadMs} * 96;
        Owner owner;
        owner.agrees = agrees;
        writeOffDrift(flow, kRate, draw, owner);
        EXPECT_EQ(owner.asked, asked ? 1 : 0);
        EXPECT_EQ(flow.playbackLead(), asked && agrees ? int64_t{leadMs} * 96 / 2 : int64_t{leadMs} * 96);
    }
}

TEST(AudioOpenOrderTest, FailedDirectionGoesFirstAndSlowDirectionSecond) {
    struct Case {
        AudioOpenHistory last;
        bool outputFirstUsually;
        bool outputFirstOneTimeInThree;
    };
    constexpr Case kCases[] = {
        {{}, true, true},
        {{.input{0, true}, .output{0, true}}, true, true},
        {{.input{0, true}}, false, false},
        {{.input{200}, .output{3500}, .outputOpenedFirst = true}, false, false},
        {{.input{200}, .output{3500}, .outputOpenedFirst = false}, false, true},
        {{.input{4000}, .output{100}, .outputOpenedFirst = false}, true, true},
        {{.input{4000}, .output{100}, .outputOpenedFirst = true}, true, false},
        {{.input{4000}, .output{4000}}, true, true},
    };
    for (const Case& test : kCases) {
        EXPECT_EQ(opensOutputFirst(test.last, 1), test.outputFirstUsually) << &test - kCases;
        EXPECT_EQ(opensOutputFirst(test.last, 3), test.outputFirstOneTimeInThree) << &test - kCases;
    }
}

}  // namespace
