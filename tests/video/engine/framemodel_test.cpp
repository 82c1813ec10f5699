/*
 * Pins down the small value types around a picture: pixel format numbers, plane layouts, ownership
 * of native buffers, the frame context sent along with a frame, and the test for dark pictures.
 * The tests do not depend on each other. The expected values are written out as plain numbers, so
 * a change to a table or to the byte layout shows up here instead of being followed silently.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ravor/video/lmpixelformatex.h>

#include <numeric>

#include "support/logcapture.h"
#include "video/darkframe.h"
#include "video/pixelformat.h"
#include "video/scriptedcamera.h"

namespace {

using Own = LMPixelFormatEx::PixelFormat;

TEST(PixelFormatTest, ExportedNumbersDoNotMoveWithFFmpeg) {
    // Numbers stand on the left because the values behind the `AV_PIX_FMT` names can differ
    // between FFmpeg builds. The pairs must hold in both directions.
    const std::pair<int, AVPixelFormat> formats[] = {
        {-1, AV_PIX_FMT_NONE},      {0, AV_PIX_FMT_YUV420P},      {28, AV_PIX_FMT_BGRA},    {43, AV_PIX_FMT_BGR555LE},
        {53, AV_PIX_FMT_DXVA2_VLD}, {64, AV_PIX_FMT_YUV420P10LE}, {161, AV_PIX_FMT_P010LE}, {174, AV_PIX_FMT_D3D11}};
    for (const auto& [number, format] : formats) {
        EXPECT_EQ(toAVPixelFormat(number), format);
        EXPECT_EQ(toLMPixelFormat(format), number);
    }
    // A number outside the table becomes NONE and is not simply cast, not even 44, which directly
    // follows a known one.
    for (const int unknown : {44, 5000, -7}) EXPECT_EQ(toAVPixelFormat(unknown), AV_PIX_FMT_NONE);
    // The list for callers leaves out the hardware format 53 and the -1 for no format.
    EXPECT_THAT(
        LMPixelFormatEx::pixelFormatsFFmpeg(),
        testing::AllOf(testing::Contains(64), testing::Not(testing::Contains(53)), testing::Each(testing::Ge(0))));
}

TEST(PixelFormatTest, EveryOwnValueHasItsFFmpegNumber) {
    const std::map<int, int> paired = {
        {0, 25},   {1, 28},   {2, 27},   {3, 26},   {4, 28},   {5, 26},  {6, 2},    {7, 3},    {8, 37},
        {9, 41},   {10, 39},  {11, 43},  {13, 5},   {14, 4},   {15, 0},  {16, 7},   {17, 6},   {18, 0},
        {19, 15},  {20, 15},  {21, 1},   {22, 110}, {23, 23},  {24, 24}, {29, 8},   {30, 30},  {32, 62},
        {33, 72},  {34, 68},  {35, 64},  {36, 66},  {37, 70},  {47, 61}, {48, 71},  {49, 67},  {50, 63},
        {51, 65},  {52, 69},  {62, 35},  {63, 35},  {64, 34},  {65, 60}, {66, 60},  {67, 59},  {68, 107},
        {69, 107}, {70, 106}, {71, 109}, {72, 109}, {73, 108}, {74, 28}, {75, 101}, {76, 101}, {77, 102}};
    // Walks through the gaps as well: 12 is not in the map, so it has to give -1, just like -1
    // itself.
    for (int own = -1; own <= 77; ++own)
        EXPECT_EQ(LMPixelFormatEx::pixelFormatToFFmpeg(Own(own)), paired.contains(own) ? paired.at(own) : -1) << own;

    // Several own values can share one FFmpeg number, so the way back has to pick one. For 28 that
    // is 1 out of 1, 4 and 74, the lowest, but for 35 it is 63 and not 62. The number 12 gives 15
    // although no own value leads to 12.
    const std::pair<int, int> firstMatches[] = {{0, 15}, {12, 15}, {28, 1}, {26, 3}, {35, 63}, {101, 75}, {53, -1}};
    for (const auto& [number, own] : firstMatches) EXPECT_EQ(LMPixelFormatEx::pixelFormatFromFFmpeg(number), Own(own));
}

TEST(PixelFormatTest, KnowsItsPlanesWheneverFFmpegDoes) {
    LMPixelFormatEx format(LMPixelFormatNV12);
    EXPECT_EQ(format.planeCount(), 2);
    // The second plane of NV12 holds 640 pairs of two bytes, so its lines are as long as those of
    // the first, while its height is halved.
    EXPECT_EQ(format.bytesPerLine(1280, 1), 1280);
    EXPECT_EQ(format.height(720, 1), 360);

    format = Own::YUV420P10LE;
    // Half of an odd width is rounded up, or the last column would have no colour: 1281 gives 641.
    EXPECT_EQ(format.width(1281, 1), 641);
    // Ten bits take up two bytes, so 1280 pixels need 2560.
    EXPECT_EQ(format.bytesPerLine(1280, 0), 2560);

    format = LMPixelFormatYUVJ422P;
    // Being valid and having known planes are separate questions. This format is not valid but has
    // three planes, and 44 below is valid but has none.
    EXPECT_FALSE(format.isValid());
    EXPECT_EQ(format.planeCount(), 3);

    format = Own(44);
    EXPECT_TRUE(format.isValid());
    EXPECT_EQ(format.planeCount() + format.channels(), 0);

    EXPECT_TRUE(LMPixelFormatEx(Own::BGRA).isRGB());
    EXPECT_FALSE(LMPixelFormatEx(Own::PackedYUVA).isRGB());
}

TEST(ImageBufferTest, GivesUpItsNativeObjectOnce) {
    struct Counting : TestPicture {
        explicit Counting(NativeBufferOwnMode mode) : TestPicture({2, 2}), mode(mode) {
            // Called in the constructor body, when `mode` and `calls` are already set and virtual
            // calls reach the overrides of this class. The second call must add nothing.
            releaseOrFreeBuf();
            releaseOrFreeBuf();
        }
        void release() override { calls += "release"; }
        void free() override { calls += "free"; }
        NativeBufferOwnMode getOwnMode() override { return mode; }

        NativeBufferOwnMode mode;
        std::string calls;
    };
    EXPECT_EQ(Counting(NativeBufferNeedsRelease).calls, "release");
    EXPECT_EQ(Counting(NativeBufferNeedsFree).calls, "free");
    EXPECT_EQ(Counting(NativeBufferOwnedByHardware).calls, "");
}

TEST(ImageBufferTest, ASubclassThatKeepsItsNativeObjectEndsTheProcess) {
    // Does not call `releaseOrFreeBuf`, which the base class notices when the temporary object is
    // destroyed.
    struct Forgetful : LMVideoImageBuffer {
        const void* getNativeBufferObj() const override { return nullptr; }
        LMVideoSize getImageSize() const override { return {}; }
        bool isDMA() const override { return false; }
        const uint8_t* getRawBuffer() const override { return nullptr; }
        unsigned getRawBufferSize() const override { return 0; }
        LMPixelFormat getPixelFormat() override { return LMPixelFormatNone; }
        uint64_t getTs() const override { return 0; }
        void retain() override {}
        void release() override {}
        void free() override {}
        NativeBufferOwnMode getOwnMode() override { return NativeBufferNeedsRelease; }
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef NDEBUG
    EXPECT_EXIT(Forgetful(), testing::ExitedWithCode(42), "");
#else
    EXPECT_DEATH(Forgetful(), "bufReleased");
#endif
}

TEST(FrameContextTest, TravelsAsSixBytesAndNothingElseParses) {
    QRVVideoFrameContext ctx;
    ctx.flags = 0x0083;
    ctx.audioSeqid = 0x1234;
    ctx.timestamp = 0x8A0B;
    ctx.captureTimeMs = 5;
    // Three 16-bit fields, high byte first. The length is given because the text starts with a
    // zero byte, where a C string would end.
    EXPECT_EQ(ctx.toData(), shared_const_buffer("\x00\x83\x12\x34\x8A\x0B", 6));
    const auto parsed = QRVVideoFrameContext::initWithData(ctx.toData());
    // The capture time is not among the six bytes, so it comes back as 0 and not as 5.
    EXPECT_EQ(std::tuple(parsed->flags, parsed->audioSeqid, parsed->timestamp, parsed->captureTimeMs),
              std::tuple(0x0083, 0x1234, 0x8A0B, 0));

    const support::LogCapture log;
    for (const size_t size : {0, 5, 7, 100'000})
        EXPECT_FALSE(QRVVideoFrameContext::initWithData(shared_const_buffer(size)));
    // The last line is about the 100,000 bytes, so the log must shorten what it shows of rejected
    // data.
    EXPECT_LT(log.lines().back().size(), 13'000u);
}

TEST(FrameContextTest, AnOrientationReplacesItsGroupAndOtherFlagsAreAdded) {
    // The bits 0x18 form one group and 0x60 another. Setting 8 on 0x19 clears 0x18 first and gives
    // 0x09, and 0 clears that group without setting anything. Setting 8 also removes 0x100, but
    // 0x80 does not. A value with bits from both groups, such as 0x28, is only added: 0x10 becomes
    // 0x38.
    const std::array<uint16_t, 3> cases[] = {{0x09, 24, 0x19},  {0x19, 8, 0x09},  {0x79, 0, 0x61},
                                             {0x61, 64, 0x41},  {0x100, 8, 0x08}, {0x100, 0x80, 0x180},
                                             {0x10, 0x28, 0x38}};
    for (const auto& [before, value, after] : cases) {
        QRVVideoFrameContext ctx;
        ctx.flags = before;
        ctx.setFlag(value);
        EXPECT_EQ(ctx.flags, after) << before << " with " << value;
    }
}

TEST(DarkFrameTest, GoesByTheMeanOfAllBytes) {
    // A mean of 32 is still dark and 33 is not. Without data the answer is no.
    EXPECT_TRUE(isDarkFrame(std::vector<uint8_t>(100, 32).data(), 100));
    EXPECT_FALSE(isDarkFrame(std::vector<uint8_t>(100, 33).data(), 100));
    EXPECT_FALSE(isDarkFrame(nullptr, 100));

    std::vector<uint8_t> bytes(70);
    std::iota(bytes.begin(), bytes.end(), 180);
    // Starts at the second byte to get an odd address, with sizes just below, at and above one
    // 16-byte block. The values from 181 to 249 would give a wrong sum if they were taken as
    // signed.
    for (const int size : {1, 15, 16, 17, 69}) EXPECT_EQ(sumBytesSse2(&bytes[1], size), sumBytes(&bytes[1], size));
}

}  // namespace
