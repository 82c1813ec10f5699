#include "codecfixture.h"
#include "ffmpeg_native/encoderrules.h"
#include "ffmpeg_native/encoderselection.h"
#include "ffmpeg_native/surfaceparking.h"
#include "video/lmnaluutil.h"

namespace {

/// Bytes from hexadecimal digits; "|" stands for a 4-byte start code, and spaces for nothing.
shared_const_buffer hex(std::string_view text) {
    Bytes bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|') {
            bytes.insert(bytes.end(), {0, 0, 0, 1});
        } else if (text[i] != ' ') {
            bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i++, 2)), nullptr, 16)));
        }
    }
    return shared_const_buffer(std::move(bytes));
}

TEST(NalUnitTest, SplitsKeyFramesOfEitherCodecAndForm) {
    const struct {
        const char *frame, *vps, *sps, *pps, *csd0;
        bool is264;
        /// What a length-prefixed frame becomes once the rest of it is rewritten too.
        const char* rewritten = nullptr;
    } kCases[] = {
        {"|67aa |68bb |65ccdd", "", "67aa", "68bb", "|67aa |68bb", true},
        {"|09f0 |27aa 000001 28bb |25ccdd", "", "27aa", "28bb", "|27aa 000001 28bb", true},
        {"|0605 |47aa |68bb |65ccdd", "", "47aa", "68bb", "|0605 |47aa |68bb", true},
        {"|47aa |68bb |65ccdd", "", "47aa", "68bb", "|47aa |68bb", true},
        {"|4001 |4201 |4401 |2601cc", "4001", "4201", "4401", "|4001 |4201 |4401", false},
        {"|460110 |4001 |4201 |4401 |2601cc", "4001", "4201", "4401", "|4001 |4201 |4401", false},
        {"000001 67aa 000001 68bb 000001 65ccdd", "", "67aa", "68bb", "000001 67aa 000001 68bb", true},
        {"000001 09f0 000001 27aa 000001 28bb 000001 25cc", "", "27aa", "28bb", "000001 27aa 000001 28bb", true},
        {"000001 0605 000001 67aa |68bb |65cc", "", "67aa", "68bb", "000001 0605 000001 67aa |68bb", true},
        {"000001 4001 000001 4201 000001 4401 000001 2601cc", "4001", "4201", "4401",
         "000001 4001 000001 4201 000001 4401", false},
        {"000001 460110 |4001 |4201 |4401 |2601cc", "4001", "4201", "4401", "|4001 |4201 |4401", false},
        {"000001 4e0105 |4001 |4201 |4401 |2601cc", "4001", "4201", "4401", "000001 4e0105 |4001 |4201 |4401", false},
        // A key frame without parameter sets opens with its slice; as a length these bytes would run past the end.
        {"000001 65ccdd", "", "", "", "000001 65ccdd", false},
        {"01000000 67aa", "", "", "", "", false},
        {"000001", "", "", "", "", false},
        {"00000002 09f0 00000002 67aa 00000002 68bb 00000003 65ccdd 00000002 65ee", "", "67aa", "68bb",
         "|09f0 |67aa |68bb", true, "|09f0 |67aa |68bb |65ccdd |65ee"},
        {"00000003 460110 00000002 4001 00000002 4201 00000002 4401 00000002 2601", "4001", "4201", "4401",
         "|460110 |4001 |4201 |4401", false, "|460110 |4001 |4201 |4401 |2601"},
        {"00000002 67aa fffffffd 68bb", "", "67aa", "", "|67aa", true, "|67aa fffffffd 68bb"},
        {"00000002 67aa 00000003 68bb", "", "67aa", "", "|67aa", true, "|67aa 00000003 68bb"},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.frame);
        const shared_const_buffer frame = hex(test.frame);
        const NALUnitInfo info = NALUnitUtil::splitInfoFromIFrame(frame);
        EXPECT_EQ(info.vps, hex(test.vps));
        EXPECT_EQ(info.sps, hex(test.sps));
        EXPECT_EQ(info.pps, hex(test.pps));
        EXPECT_EQ(info.csd0, hex(test.csd0));
        EXPECT_EQ(info.is264, test.is264);
        EXPECT_EQ(info.isIOS, test.rewritten != nullptr);

        NALUnitUtil::lengthPrefixToStartCode(frame, info.isIOS ? static_cast<uint32_t>(info.csd0.size()) : 0);
        NALUnitUtil::lengthPrefixToStartCode(frame, UINT32_MAX - 1);
        EXPECT_EQ(frame, hex(test.rewritten ? test.rewritten : test.frame));
    }
}

/// A frame whose units each follow `prefix`, or their 4-byte big-endian length when it is empty.
shared_const_buffer joined(const std::vector<Bytes>& units, const Bytes& prefix) {
    Bytes bytes;
    for (const Bytes& unit : units) {
        if (prefix.empty()) {
            for (const int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<uint8_t>(unit.size() >> shift));
        }
        bytes.insert(bytes.end(), prefix.begin(), prefix.end());
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return shared_const_buffer(std::move(bytes));
}

/// A unit of `size` bytes that begins with `header`.
Bytes unitOf(std::initializer_list<uint8_t> header, size_t size) {
    Bytes unit(header);
    unit.resize(size, 0xab);
    return unit;
}

TEST(NalUnitTest, FirstLengthOf256To511StaysALengthWhereTheFrameReadsAsLengths) {
    // Each first length is 00 00 01 and then the very byte that opens its unit, as a 3-byte start code would be.
    const struct {
        std::vector<Bytes> units;
        bool is264;
        size_t sps, pps;
    } kCases[] = {
        {{unitOf({0x06}, 0x106), {0x67, 0xaa}, {0x68, 0xbb}, {0x65, 0xcc}}, true, 1, 2},
        {{unitOf({0x67}, 0x167), {0x68, 0xbb}, {0x65, 0xcc}}, true, 0, 1},
        {{unitOf({0x40, 0x01}, 0x140), {0x42, 0x01}, {0x44, 0x01}, {0x26, 0x01}}, false, 1, 2},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(static_cast<int>(test.units[0][0]));
        for (const Bytes& prefix : {Bytes{}, Bytes{0, 0, 1}}) {
            const shared_const_buffer frame = joined(test.units, prefix);
            const NALUnitInfo info = NALUnitUtil::splitInfoFromIFrame(frame);
            EXPECT_EQ(info.isIOS, prefix.empty());
            EXPECT_EQ(info.is264, test.is264);
            EXPECT_EQ(info.vps, test.is264 ? shared_const_buffer() : shared_const_buffer(test.units[0]));
            EXPECT_EQ(info.sps, shared_const_buffer(test.units[test.sps]));
            EXPECT_EQ(info.pps, shared_const_buffer(test.units[test.pps]));
        }
    }
}

TEST(NalUnitTest, KeyFrameIsReadInTheFormInWhichItHoldsItsParameterSets) {
    const Bytes sps264 = unitOf({0x67, 0x42}, 12), pps264 = unitOf({0x68, 0xce}, 4);
    const Bytes vps = unitOf({0x40, 0x01}, 20), sps = unitOf({0x42, 0x01}, 30), pps = unitOf({0x44, 0x01}, 6);
    const auto idr264 = [](size_t size) { return unitOf({0x65, 0x88}, size); };
    const auto idr = [](size_t size) { return unitOf({0x26, 0x01}, size); };
    const auto sei264 = [](size_t size) { return unitOf({0x06, 0x05}, size); };
    const auto sei = [](size_t size) { return unitOf({0x4e, 0x01, 0x05}, size); };
    const std::vector<Bytes> longFirst264{sei264(0x106), sps264, pps264, idr264(40)};
    const std::vector<Bytes> seiFirst{sei(40), vps, sps, pps, idr(30)};
    const std::vector<Bytes> twoSeiFirst{sei(40), sei(24), vps, sps, pps, idr(30)};
    // Lengths of 0x1e7, 0x1e8 and 0x1c0 read as 00 00 01 and a header for the same set with its forbidden bit set.
    const std::vector<Bytes> uncleanSps264{sei264(0x106), unitOf({0x67, 0x42}, 0x1e7), unitOf({0x68, 0xce}, 0x168),
                                           idr264(40)};
    const std::vector<Bytes> uncleanPps264{sei264(0x106), unitOf({0x67, 0x42}, 0x167), unitOf({0x68, 0xce}, 0x1e8),
                                           idr264(40)};
    const std::vector<Bytes> uncleanVps{sei(0x14e), unitOf({0x40, 0x01}, 0x1c0), unitOf({0x42, 0x01}, 0x142),
                                        unitOf({0x44, 0x01}, 0x144), idr(40)};
    constexpr int kNone = -1;
    const struct {
        const char* name;
        std::vector<Bytes> units;
        bool lengths;
        /// Zeros after the last unit, and the bytes that the last unit lacks.
        size_t tail, cut;
        bool is264;
        int vps, sps, pps;
        /// How many units from the first one `csd0` holds.
        size_t csd0;
    } kCases[] = {
        // 00 00 01 and the first unit's header read as a length that ends where the frame does, or 4n bytes before.
        {"H.264, as long as its first length", {sps264, pps264, idr264(338)}, false, 0, 0, true, kNone, 0, 1, 2},
        {"H.264, with zeros after", {sps264, pps264, idr264(338)}, false, 8, 0, true, kNone, 0, 1, 2},
        {"HEVC, as long as its first length", {vps, sps, pps, idr(256)}, false, 4, 0, false, 0, 1, 2, 3},
        // A first length of 256 to 511 reads as 00 00 01 and a byte that could begin a key frame.
        {"H.264, a long first unit and a tail", longFirst264, true, 3, 0, true, kNone, 1, 2, 3},
        {"H.264, a long first unit and cut short", longFirst264, true, 0, 10, true, kNone, 1, 2, 3},
        {"HEVC, a long first unit and a tail", {sei(0x14e), vps, sps, pps, idr(40)}, true, 1, 0, false, 1, 2, 3, 4},
        // A set that the start codes find only under a forbidden bit does not count. Cut short, the frames are no
        // chain of lengths, so nothing else tells the two readings apart.
        {"H.264, lengths that read as an unclean sequence set", uncleanSps264, true, 0, 10, true, kNone, 1, 2, 3},
        {"H.264, lengths that read as an unclean picture set", uncleanPps264, true, 0, 10, true, kNone, 1, 2, 3},
        {"HEVC, lengths that read as an unclean video set", uncleanVps, true, 0, 10, false, 1, 2, 3, 4},
        // The slice is the whole of the key frame, and as a length its header would be lost.
        {"H.264, a slice only", {idr264(358)}, false, 0, 0, false, kNone, kNone, kNone, 1},
        // Neither reading finds parameter sets, so the few bytes after the last length decide it.
        {"H.264, a slice only in lengths and a tail", {idr264(0x106)}, true, 3, 0, false, kNone, kNone, kNone, 0},
        {"HEVC, supplemental information first", seiFirst, true, 0, 0, false, 1, 2, 3, 4},
        {"HEVC, supplemental information first and a tail", seiFirst, true, 2, 0, false, 1, 2, 3, 4},
        {"HEVC, two units of supplemental information first", twoSeiFirst, true, 0, 0, false, 2, 3, 4, 5},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        const shared_const_buffer whole = joined(test.units, test.lengths ? Bytes{} : Bytes{0, 0, 1});
        Bytes bytes(whole.span().begin(), whole.span().end());
        bytes.resize(bytes.size() + test.tail - test.cut);
        const shared_const_buffer frame(bytes);
        const auto unit = [&](int index) {
            return index == kNone ? shared_const_buffer() : shared_const_buffer(test.units[index]);
        };

        const NALUnitInfo info = NALUnitUtil::splitInfoFromIFrame(frame);
        EXPECT_EQ(info.isIOS, test.lengths);
        EXPECT_EQ(info.is264, test.is264);
        EXPECT_EQ(info.vps, unit(test.vps));
        EXPECT_EQ(info.sps, unit(test.sps));
        EXPECT_EQ(info.pps, unit(test.pps));
        const std::vector<Bytes> sets(test.units.begin(), test.units.begin() + static_cast<ptrdiff_t>(test.csd0));
        EXPECT_EQ(info.csd0, joined(sets, test.lengths ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1}));
        // Start codes are left as they are; lengths become start codes in place.
        EXPECT_EQ(shared_const_buffer(frame.span().first(info.csd0.size())), info.csd0);
        if (!test.lengths) {
            EXPECT_EQ(frame, shared_const_buffer(bytes));
        }
    }
}

TEST(EncoderRulesTest, Rates) {
    EXPECT_EQ(EncoderRates::from(1'000'000, 0), (EncoderRates{1'000'000, 1'200'000, 1'008'000}));
    EXPECT_EQ(EncoderRates::from(1'000'000, 2'000'000), (EncoderRates{1'000'000, 2'000'000, 1'680'000}));
    EXPECT_EQ(EncoderRates::from(4'000'000'000, 0).bufferSize, INT_MAX);

    for (const auto& [hint, factor] : {std::pair{0U, 2.0F},
                                       {5, 2.0F},
                                       {6, 1.5F},
                                       {10, 1.3F},
                                       {15, 1.25F},
                                       {20, 1.2F},
                                       {27, 1.1F},
                                       {28, 1.0F},
                                       {60, 1.0F}}) {
        EXPECT_EQ(getSoftwareBitRateFactor(30, hint), factor) << hint;
    }
    EXPECT_EQ(getEffectiveBitRate(119, EncoderType::Software, AV_CODEC_ID_H264, 2), 119);
    EXPECT_EQ(getEffectiveBitRate(120, EncoderType::Software, AV_CODEC_ID_H264, 2), 240);
    EXPECT_EQ(getEffectiveBitRate(50'000'000, EncoderType::NVENC, AV_CODEC_ID_H264, 2), 37'000'000);
    EXPECT_EQ(getEffectiveBitRate(50'000'000, EncoderType::NVENC, AV_CODEC_ID_HEVC, 2), 50'000'000);
}

TEST(EncoderRulesTest, BackendIsKnownByItsName) {
    // The first part of the name that matches wins, so "amf" is not taken for "mf".
    for (const auto& [name, type] :
         {std::pair{"h264_amf", 5}, {"h264_mf", 6}, {"h264_videotoolbox", 2}, {"libx265", 1}, {"libvpx", 0}}) {
        EXPECT_EQ(static_cast<int>(getEncoderType(name)), type) << name;
    }
}

TEST(EncoderRulesTest, OutputTakesTheAspectOfTheInput) {
    EXPECT_EQ(fitOutputSize({1280, 720}, {640, 480}), LMVideoSize(640, 360));
    EXPECT_EQ(fitOutputSize({1280, 720}, {864, 480}), LMVideoSize(856, 480));
    EXPECT_EQ(fitOutputSize({1280, 720}, {848, 480}), LMVideoSize(848, 480));
    EXPECT_EQ(fitOutputSize({4000, 2}, {640, 480}), LMVideoSize(640, 8));
}

TEST(EncoderRulesTest, FrameGetsTheContextNearestInTime) {
    const struct {
        int64_t pts;
        int64_t paired;
        int left;
    } kCases[] = {{900, 960, 2}, {990, 990, 1}, {1005, 990, 1}, {1006, 1020, 0}, {1030, 1020, 0}};
    for (const auto& test : kCases) {
        PendingFrameContexts pending;
        for (const int64_t time : {960, 990, 1020}) {
            pending.push(time, std::make_shared<QRVVideoFrameContext>(QRVVideoFrameContext{.captureTimeMs = time}));
        }
        EXPECT_EQ(pending.popFrameContext(test.pts)->captureTimeMs, test.paired) << test.pts;
        EXPECT_EQ(pending.size(), test.left) << test.pts;
    }
}

TEST(CodecSupportTest, AnswersWhatPeersRelyOn) {
    using enum VideoCodecCategory;
    const Sender sender;
    const Receiver receiver;
    // Asked for by name, software HEVC works all the same.
    EXPECT_EQ(sender.encoder->queryCodecSupport(HEVC), VideoCodecSupport::NotSupported);
    EXPECT_EQ(sender.encoder->queryCodecSupport(Auto), VideoCodecSupport::SoftwareOnly);
    EXPECT_EQ(sender.encoder->queryCodecSupport(VP8), VideoCodecSupport::SoftwareOnly);

    // A decoder counts as hardware when it could use some, whether or not this machine has any.
    for (const auto category : {Auto, H264, HEVC, VP9}) {
        EXPECT_EQ(receiver.decoder->queryCodecSupport(category), VideoCodecSupport::HardwareAndSoftware);
    }
    for (const auto category : {None, VideoCodecCategory{6}}) {
        EXPECT_EQ(sender.encoder->queryCodecSupport(category), VideoCodecSupport::NotSupported);
        EXPECT_EQ(receiver.decoder->queryCodecSupport(category), VideoCodecSupport::NotSupported);
    }
}

TEST(SurfaceParkingTest, AClosedDecoderIsKeptTenMillisecondsUnlessItHasHadFive) {
    using namespace surface_parking;
    // Parked at the close, or ten milliseconds after the last picture when that is earlier.
    EXPECT_EQ(parkedFrom(1000, 995), 1000);
    EXPECT_EQ(parkedFrom(1000, 990), 1000);
    EXPECT_EQ(parkedFrom(1000, 950), 960);
    EXPECT_EQ(parkedFrom(1000, 0), 10);

    const struct { int64_t sinceParked, wait; } kCases[] = {{0, 10}, {1, 9}, {4, 6}, {5, 0}, {9, 0}, {40, 0}};
    for (const auto& test : kCases) {
        EXPECT_EQ(waitBeforeDestroyingMs(2000, 2000 + test.sinceParked), test.wait) << test.sinceParked;
    }
}

}  // namespace
