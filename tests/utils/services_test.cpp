/*
 * Covers three small services: the debug switches read from a JSON file, the handler that passes
 * FFmpeg's messages to the log, and the conversion of wide text to UTF-8. The tests for the first
 * two read the result from a `LogCapture`, which therefore has to exist before the first message.
 */
#include <gmock/gmock.h>
#include <vuder/vuder.h>

#include "debugconfig.h"
#include "ffmpeg_native/ffmpegloghandle.h"
#include "support/files.h"
#include "support/logcapture.h"
#include "utils/ffmpeghandles.h"
#include "utils/widetext.h"

namespace {

TEST(DebugConfigTest, MistypedOrUnreadableSwitchesAreOff) {
    support::LogCapture log;
    const support::TempDir work;
    const auto vuder = QRVVuder::createWithEnv({}, "");
    vuder->registerWithOption(QRVOption::optionWithAppID("app"), work / "made");
    const auto file = work / "made" / "debugconfig.json";
    // Written before `getInstance`, since the values below are expected without a call to `Load`.
    support::writeFile(file, R"({"on": true, "text": "true", "number": 7})");

    DebugConfig& config = *DebugConfig::getInstance();
    EXPECT_TRUE(config.getBool("on"));
    EXPECT_EQ(config.getInt("number"), 7);
    EXPECT_EQ(config.getString("text"), "true");
    // Values are not converted: the string "true" is no boolean and gives no number.
    EXPECT_FALSE(config.getBool("text") || config.getBool("missing") || config.getInt("text"));
    EXPECT_EQ(config.getString("number"), "");
    EXPECT_TRUE(config.Save());
    // Saving sorts the keys, so "number" comes before "on", and indents by four spaces.
    EXPECT_THAT(support::readFile(file), testing::StartsWith("{\n    \"number\": 7,"));

    for (const char* text : {R"({"on": true, oops)", "[true]"}) {
        support::writeFile(file, text);
        EXPECT_FALSE(config.Load());
        // A failed load also drops the values from before, so a switch does not stay on because of
        // an older file.
        EXPECT_FALSE(config.getBool("on"));
    }
    EXPECT_EQ(log.count("load config file error - "), 1U);
}

/// A logging context inside another, as an FFmpeg demuxer holds its I/O context.
struct NestedContext {
    explicit NestedContext(const char* outerName)
        : outerType{.class_name = outerName, .item_name = av_default_item_name, .version = LIBAVUTIL_VERSION_INT} {}

    // FFmpeg reads the class pointer from the start of a logging context, so this has to stay the
    // first member. The object also points into itself and must not be copied.
    const AVClass* type = &innerType;
    AVClass innerType{.class_name = "inner",
                      .item_name = av_default_item_name,
                      .version = LIBAVUTIL_VERSION_INT,
                      .parent_log_context_offset = offsetof(NestedContext, outer)};
    AVClass outerType;
    const AVClass* outerClass = &outerType;
    // FFmpeg finds the parent by reading a pointer at `parent_log_context_offset`. It leads to
    // `outerClass`, which serves as a whole context because it starts with a class pointer.
    void* outer = static_cast<void*>(&outerClass);
};

TEST(FFmpegLogTest, PassesErrorsWithoutTheKnownNoise) {
    support::LogCapture log;
    installFFmpegLogHandle();
    const FFmpegPtr<AVCodecContext> h264(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    const FFmpegPtr<AVCodecContext> mjpeg(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MJPEG)));
    NestedContext inDemuxer("demuxer");
    NestedContext inMjpeg("mjpeg");

    av_log(nullptr, AV_LOG_ERROR, "plain %d\n", 1);
    av_log(h264.get(), AV_LOG_FATAL, "broken\n");
    av_log(h264.get(), AV_LOG_WARNING, "mild\n");
    av_log(mjpeg.get(), AV_LOG_ERROR, "broken\n");
    av_log(nullptr, AV_LOG_ERROR, "unable to decode APP fields\n");
    av_log(&inDemuxer, AV_LOG_ERROR, "nested\n");
    av_log(&inMjpeg, AV_LOG_ERROR, "nested\n");
    ffmpegLogMuted = true;
    av_log(nullptr, AV_LOG_ERROR, "muted\n");
    ffmpegLogMuted = false;

    // Four of the eight messages are left. The warning, the error from the mjpeg decoder, the APP
    // fields message and the muted one are dropped. A context inside mjpeg still gets through, but
    // without the outer name.
    EXPECT_THAT(log.lines(),
                testing::ElementsAre(
                    "[16] plain 1", testing::MatchesRegex(R"(\[h264 @ 0x[0-9a-f]+\] \[8\] broken)"),
                    testing::MatchesRegex(R"(\[demuxer @ 0x[0-9a-f]+\] \[inner @ 0x[0-9a-f]+\] \[16\] nested)"),
                    testing::MatchesRegex(R"(\[inner @ 0x[0-9a-f]+\] \[16\] nested)")));
}

TEST(TextTest, WideTextBecomesUtf8) {
    EXPECT_EQ(narrowText(L"Mikrofon (Büro) 麦克风"), "Mikrofon (Büro) 麦克风");
    // Half a surrogate pair has no UTF-8 form and becomes U+FFFD, while its neighbours are kept.
    EXPECT_EQ(narrowText(std::wstring{L'a', wchar_t(0xD800), L'b'}.c_str()), "a\uFFFDb");
    EXPECT_EQ(narrowText(nullptr), "");
}

}  // namespace
