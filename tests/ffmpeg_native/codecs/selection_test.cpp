/*
 * Runs encoder selection against a made-up PCI bus and a scripted `avcodec_open2`, and checks
 * which encoders are opened for real and in what order. The script accepts the 1280-wide test
 * opens of Quick Sync and lets one chosen name succeed afterwards. The steps depend on their
 * order, since what an earlier sender found out is remembered for later ones.
 */
#include <compat/pcibus.h>

#include "codecfixture.h"
#include "scriptedffmpeg.h"

using enum VideoCodecCategory;
using ::testing::ElementsAre;

namespace {

TEST(EncoderSelectionTest, PrefersHardwareAndFallsBackInOrder) {
    const support::TempDir bus;
    const auto addDevice = [&](const char* slot, const char* deviceClass, const char* vendor) {
        std::filesystem::create_directory(bus / slot);
        support::writeFile(bus / slot / "class", deviceClass);
        support::writeFile(bus / slot / "vendor", vendor);
    };
    addDevice("0000:00:01.0", "0x030000\n", "unreadable");
    addDevice("0000:00:02.0", "0x030000\n", "0x8086\n");
    addDevice("0000:00:03.0", "0x040300\n", "0x10de\n");  // A sound card.
    compat::setPciDeviceDirectory(bus.path());

    // Quick Sync passes every test open, but of the real ones only those of `working`.
    std::string working;
    Received<std::string> opened;
    ScriptedFFmpeg ffmpeg;
    ffmpeg.open = [&](AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
        const std::string name = codec->name;
        // Real opens are told from test opens by width alone, so `kSize` must not be 1280 wide.
        const bool isTest = context->width == 1280;
        if (!isTest) opened.add(name);
        if (!name.ends_with("qsv")) return __real_avcodec_open2(context, codec, options);
        // Zero reports success without opening anything, so no Quick Sync hardware is needed.
        return isTest || name == working ? 0 : AVERROR_UNKNOWN;
    };
    const auto attempts = [&](VideoCodecCategory category, const std::string& works, bool inHardware) {
        working = works;
        Sender sender(category);
        sender.encoder->prepareEncodeContext(LMPixelFormatYUV420P, kSize);
        EXPECT_TRUE(support::waitUntil([&] { return sender.encoder->isReady(); }));
        EXPECT_EQ(sender.encoder->isHardwareAccelerated(), inHardware);
        return opened.take();
    };

    const support::LogCapture log;
    EXPECT_EQ(Sender().encoder->queryCodecSupport(H264), VideoCodecSupport::HardwareAndSoftware);
    EXPECT_EQ(Sender().encoder->queryCodecSupport(HEVC), VideoCodecSupport::HardwareOnly);
    EXPECT_TRUE(LM_listEncoders());
    EXPECT_TRUE(log.contains("has_intel_gpu: 1, has_amd_gpu: 0, has_nvidia_gpu: 0"));

    EXPECT_THAT(attempts(Auto, "hevc_qsv", true), ElementsAre("hevc_qsv"));
    const size_t testOpens = log.count("try create open codec");
    EXPECT_THAT(attempts(HEVC, "hevc_qsv", true), ElementsAre("hevc_qsv"));
    EXPECT_EQ(log.count("try create open codec"), testOpens) << "the name is remembered";

    // A failing hardware encoder is opened twice before the next one gets its turn.
    EXPECT_THAT(attempts(Auto, "h264_qsv", true), ElementsAre("hevc_qsv", "hevc_qsv", "h264_qsv"));
    EXPECT_THAT(attempts(Auto, "", false), ElementsAre("hevc_qsv", "hevc_qsv", "h264_qsv", "h264_qsv", "libx264"));
    // Asked for HEVC by name, the selection passes over the working `h264_qsv` and ends in
    // software HEVC.
    EXPECT_THAT(attempts(HEVC, "h264_qsv", false), ElementsAre("hevc_qsv", "hevc_qsv", "libx265"));
    EXPECT_EQ(log.count("list encoder duration"), 1);
}

}  // namespace
