/*
 * Pins down the decision rules of the video engine as plain calculations, without a call, threads
 * or a real clock. Tables of inputs and results cover the sending rates, the picture size, the
 * pacing of shown frames and the load levels. Many rows come in pairs on either side of a
 * threshold, so changing a comparison from "greater" to "at least" breaks a row. Where a rule has
 * memory, the test sets the earlier state or runs the steps in order.
 */
#include <gtest/gtest.h>

#include "video/defvideooutputsizeadjuster.h"
#include "video/loadwatch.h"
#include "video/ratecontrol.h"
#include "video/renderpacing.h"
#include "video/videolog.h"
#include "video/videosize.h"

namespace video {
namespace {

// Being 1.5 times over first divides both rates: 600 becomes 400 and 90 becomes 60. A permitted
// rate of 501 stops there even with 90 repairs, while 500 lets the repairs decide. In the last
// three rows the repair share also comes off the main rate: 600 / 1.5 * 5 % = 20, 600 / 2 * 50 % =
// 150 and 600 / 1.5 * 25 % = 100.
TEST(RateControlTest, AnOverdrawnLinkCostsBitRateThenTheThumbnailThenPictures) {
    using enum Share;
    const struct {
        const char* name;
        float exceeded;
        int permitted, repair;
        EncoderOverflow overflow;
        SendPlan plan;
    } cases[] = {
        {"within the limit", 1.0f, 100, 90, {}, {600, 90}},
        {"wide link", 1.5f, 501, 90, {}, {400, 60}},
        {"few repairs", 1.5f, 500, 30, {}, {400, 60}},
        {"repairs", 1.5f, 500, 50, {-1, 2}, {200, 15, All, Half}},
        {"many repairs", 1.5f, 500, 60, {2, 1}, {200, 90, All, None}},
        {"no thumbnail session", 1.5f, 500, 50, {-1, 1, false}, {400, 90, All, None}},
        {"nearly all repairs", 1.5f, 500, 95, {}, {20, 90, Half, None}},
        {"twice the limit", 2.0f, 500, 50, {}, {150, 90, Half, None}},
        {"too narrow for the lowest rate", 1.5f, 100, 75, {}, {100, 90, Half, None}},
    };
    for (const auto& test : cases) {
        const SendPlan plan = planSending({600, 90, test.exceeded, test.permitted, test.repair}, test.overflow);
        EXPECT_EQ(plan, test.plan) << test.name << ": " << plan.mainBitrate << ", " << plan.thumbBitrate;
    }
}

TEST(RateControlTest, FrameRateRisesWithBitRateAndFallsWithRisingLosses) {
    // The second number of a rung is the frame rate. Low bit rates are raised to a floor, 9 to 24
    // and 21 to 40, while those from 59 up pass unchanged.
    const std::pair<int, LadderRung> rungs[] = {{9, {24, 2}},     {20, {24, 3}},    {21, {40, 5}},
                                                {59, {59, 7}},    {60, {60, 10}},   {159, {159, 10}},
                                                {160, {160, 15}}, {239, {239, 15}}, {240, {240, 30}}};
    for (const auto& [bitrate, rung] : rungs) EXPECT_EQ(frameRateLadder(bitrate, false), rung) << bitrate;
    // Without the flag a bit rate of 100 would give 10 frames.
    EXPECT_EQ(frameRateLadder(100, true).frameRate, 15);

    // A jump of 20 changes nothing, 21 caps at 15 and 41 at 10; a rate of 7 is already below the
    // cap and is not raised.
    const std::array<int, 3> caps[] = {{30, 20, 30}, {30, 21, 15}, {30, 41, 10}, {7, 41, 7}};
    for (const auto& [rate, jump, capped] : caps) EXPECT_EQ(capForRepairJump(rate, jump), capped);
}

// 550 kbps appears with both current sizes and keeps either one. From 720p the size falls at 450,
// and from 360p it rises at 650, so a rate that wavers in between causes no switching.
TEST(OutputSizeTest, FollowsTheBitRateWithHysteresis) {
    const struct {
        LMVideoSize picture, current;
        int kbps;
        bool half;
        LMVideoSize expected;
    } cases[] = {
        {k720p, k720p, 450, false, k360p},
        {k720p, k720p, 550, false, k720p},
        {k720p, k360p, 550, false, k360p},
        {k720p, k360p, 650, false, k720p},
        {k720p, {}, 600, false, k360p},
        {k720p, k360p, 30, false, {432, 240}},
        {k1080p, k1080p, 900, false, k720p},
        {{1280, 800}, {}, 900, false, {1280, 800}},  // 1152x720 would save too little.
        {{640, 480}, {640, 480}, 50, false, {640, 480}},
        {{640, 480}, {320, 240}, 50, false, {320, 240}},
        {{720, 1280}, {360, 640}, 550, false, {360, 640}},
        {k720p, k720p, 3000, true, k360p},
        {k720p, k360p, 30, true, {432, 240}},
        {k1080p, k1080p, 3000, true, k720p},
        {{1080, 1920}, {}, 3000, true, {720, 1280}},
        {k1080p, {960, 540}, 3000, true, {960, 540}},
        {{}, k720p, 3000, true, {}},
    };
    for (const auto& test : cases) {
        // A new adjuster for each row keeps the size remembered from the previous row out of the
        // result.
        DefVideoOutputSizeAdjuster adjuster;
        adjuster.setCurrSize(test.current.width, test.current.height);
        adjuster.setHalfSize(test.half);
        const auto size = adjuster.calculateCurrSize(test.picture.width, test.picture.height, test.kbps * 1000, 30, 30);
        // `test` refers to the array element itself, so the pointer difference is the row's index.
        EXPECT_EQ(size, test.expected) << "case " << &test - cases << ": " << size.width << 'x' << size.height;
        EXPECT_EQ(adjuster.getCurrSize(), size);
    }
}

TEST(CaptureSizeTest, PresetIsBoundedByTheMaximumInEitherOrientation) {
    using enum QRVCallVideoPreset;
    // An empty maximum sets no bound. Below, an upright maximum of 720x1280 limits a lying picture
    // just as 1280x720 would.
    EXPECT_EQ(captureSizeFor(Size1920x1080, {}), k1080p);
    EXPECT_EQ(captureSizeFor(Size1920x1080, {720, 1280}), k720p);
    EXPECT_EQ(captureSizeFor(Size864x480, k720p), k480p);
    EXPECT_EQ(captureSizeFor(QRVCallVideoPreset(3), {}), k720p);
    EXPECT_EQ(presetOf({720, 1280}), Size1280x720);
    EXPECT_EQ(presetOf({852, 480}), Size864x480);
    EXPECT_EQ(presetOf({640, 480}), Other);
}

TEST(RenderPacingTest, AFrameIsReleasedEarlierTheMoreItTrailsTheSound) {
    const struct {
        FrameTiming timing;
        int lag;
        FramePace pace;
    } cases[] = {
        {{3, 20, 30, 10, 2}, 500, {.delay = 2, .nextDelayMs = 17}},
        {{40, 20, 30, 10, 2}, 0, {.delay = 8, .audioExtra = 18, .nextDelayMs = 11}},
        {{400, 20, 30, 10, 1}, 0, {.delay = 1, .audioExtra = 20, .nextDelayMs = 18}},
        {{15, 10, 30, 10, 2}, 25, {.delay = 5, .lag = 5, .nextDelayMs = 9}},
        {{15, 10, 30, 90, 2}, 25, {.delay = 5, .lag = 85, .nextDelayMs = 0}},
    };
    for (const auto& test : cases) EXPECT_EQ(paceFrame(test.timing, test.lag), test.pace) << &test - cases;

    // Up to 150 behind, even 99 queued frames change nothing. Beyond that the queue decides: up to
    // 15 frames play on, 16 to 40 are partly hidden, and 41 or more lead to a jump.
    EXPECT_EQ(catchUpFor({.delta = 150, .bufFrameNum = 99}), CatchUp::None);
    EXPECT_EQ(catchUpFor({.delta = 151, .bufFrameNum = 15}), CatchUp::None);
    EXPECT_EQ(catchUpFor({.delta = 151, .bufFrameNum = 40}), CatchUp::SkipShowing);
    EXPECT_EQ(catchUpFor({.delta = 151, .bufFrameNum = 41}), CatchUp::JumpToIFrame);
    for (const auto& [lag, skipped] :
         {std::pair{100, 0U}, {101, 2U}, {201, 3U}, {301, 4U}, {501, 5U}, {700, 5U}, {701, 6U}, {1001, 7U}}) {
        EXPECT_EQ(skipShowingOneIn(lag), skipped) << lag;
    }
}

TEST(RenderPacingTest, LogTellsEachFrameAndForgetsThePreviousCycle) {
    VideoLog log;
    for (const uint16_t seqid : {1, 2, 4, 5}) log.noteRelease(seqid, seqid);
    log.mark(2, VideoLog::IFrame);
    log.mark(4, VideoLog::HeldBack);
    log.mark(4, VideoLog::DecodeOnly);
    // Frame 3 was not released and shows as 0, and the text stops before 5, the number asked for.
    EXPECT_EQ(log.text(5), "1<I>20-d4");
    // 65501 is 40 short of the next frame numbered 5, since 65501 + 40 = 65536 + 5. The old
    // entries must be gone by then, or they would pass for the new frames.
    log.noteArrival(65501);
    EXPECT_EQ(log.text(5), "");
}

TEST(LoadTest, DecodeLoadGrowsWithLagAndCost) {
    const std::array<int, 3> cases[] = {{0, -1, 99}, {0, 20, 60}, {50, 39, 100}, {-35, 40, 100}, {700, 60, 375}};
    for (const auto& [lag, cost, load] : cases) EXPECT_EQ(decodeLoad(lag, cost), load);

    // A load becomes high only above 150 but, once high, stays so down to 80.
    EXPECT_FALSE(isDecodeLoadHigh(150, false));
    EXPECT_TRUE(isDecodeLoadHigh(151, false));
    EXPECT_TRUE(isDecodeLoadHigh(80, true));
    EXPECT_FALSE(isDecodeLoadHigh(79, true));
}

TEST(LoadTest, CpuLevelRisesAtOnceAndFallsSlowly) {
    const struct {
        int64_t now;
        float usage;
        int level;
    } steps[] = {{0, 94.9f, 9}, {1, 95, 10}, {5000, 44.9f, 10}, {5001, 44.9f, 6}, {9000, 0, 6}, {10'001, 0, 2}};
    CpuLevel cpu;
    for (const auto& step : steps) {
        cpu.update(step.usage, step.now);
        EXPECT_EQ(cpu.level(), step.level) << step.now;
    }

    // Pictures 1 to 3 at each level: "x" for one that is dropped.
    for (const auto& [level, rate, dropped] : {std::tuple{8, 30U, "..."}, {9, 20U, "..x"}, {10, 15U, ".x."}}) {
        std::string pictures;
        for (unsigned int number = 1; number <= 3; ++number) {
            const Thinning thinning = thinForCpu(level, 30, number);
            pictures += thinning.drop ? 'x' : '.';
            EXPECT_EQ(thinning.frameRate, rate) << level;
        }
        EXPECT_EQ(pictures, dropped) << level;
    }
}

}  // namespace
}  // namespace video
