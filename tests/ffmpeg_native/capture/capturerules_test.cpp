// The rules inside the FFmpeg implementation that no emulated camera brings out.

#include <vuder/clock.h>

#include "ffmpeg_native/ffmpegvideocaptureimpl.h"
#include "webcampicture.h"

namespace {

struct OpenImpl : FFmpegVideoCaptureNativeImpl {
    using FFmpegVideoCaptureNativeImpl::checkFrameLatency;
    using FFmpegVideoCaptureNativeImpl::ffmpeg_get_str_video_size;
    using FFmpegVideoCaptureNativeImpl::FFmpegVideoCaptureNativeImpl;
    using FFmpegVideoCaptureNativeImpl::GetScaleSize;
    using FFmpegVideoCaptureNativeImpl::judgeFrameFlow;
    using FFmpegVideoCaptureNativeImpl::m_ffmpeg_capture_session;
    using FFmpegVideoCaptureNativeImpl::m_read_fail_count;
    using FFmpegVideoCaptureNativeImpl::makeInputOptions;
    using FFmpegVideoCaptureNativeImpl::readVideoFrame;
    using FFmpegVideoCaptureNativeImpl::recordFrameLatency;
};

using CaptureRulesTest = CaptureTest;

TEST_F(CaptureRulesTest, AScaledSizeFitsTheTargetWithItsComputedSideAMultipleOf16) {
    const LMVideoSize cases[][3] = {
        {{1920, 1080}, {640, 480}, {640, 368}}, {{1280, 720}, {320, 240}, {320, 192}},
        {{1280, 720}, {640, 360}, {640, 360}},  {{1920, 1080}, {1000, 400}, {720, 400}},
        {{1600, 1200}, {640, 360}, {480, 360}}, {{1000, 600}, {500, 301}, {500, 288}},
        {{640, 480}, {1280, 720}, {640, 480}},
    };
    for (const auto& [source, target, scaled] : cases) EXPECT_EQ(OpenImpl::GetScaleSize(source, target), scaled);
}

TEST_F(CaptureRulesTest, TheInputIsOpenedWithABoundedQueueAndShortProbing) {
    using Options = std::vector<std::pair<std::string, std::string>>;
    const auto optionsFor = [](int width, int height, int fps) {
        FFmpegCaptureSession session;
        session.m_width = width;
        session.m_height = height;
        session.m_fps = fps;
        AVDictionary* dictionary =
            OpenImpl::makeInputOptions(session, OpenImpl::ffmpeg_get_str_video_size(width, height));
        Options options;
        for (const AVDictionaryEntry* entry = nullptr;
             (entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX));) {
            options.emplace_back(entry->key, entry->value);
        }
        av_dict_free(&dictionary);
        return options;
    };
    // Nine bytes a pixel, up to 1 GiB, also where the pixels alone pass the range of an int.
    const struct {
        int width;
        int height;
        int fps;
        std::string queueBytes;
    } cases[] = {
        {1280, 720, 30, "8294400"},
        {119304647, 1, 5, "1073741823"},
        {119304648, 1, 5, "1073741824"},
        {65536, 65536, 1, "1073741824"},
    };
    for (const auto& [width, height, fps, queueBytes] : cases) {
        const Options expected = {{"rtbufsize", queueBytes},
                                  {"rw_timeout", "1000000"},
                                  {"probesize", "102400"},
                                  {"analyzeduration", "100000"},
                                  {"video_size", std::to_string(width) + "x" + std::to_string(height)},
                                  {"framerate", std::to_string(fps)}};
        EXPECT_EQ(optionsFor(width, height, fps), expected) << width << 'x' << height;
    }
}

TEST_F(CaptureRulesTest, FourLongGapsAmongTheLastFiveCountAsHighLatency) {
    const std::pair<std::vector<int>, bool> cases[] = {
        {{250, 250, 250, 250}, true},        {{250, 250, 250, 150, 100}, false}, {{200, 200, 200, 200, 200}, false},
        {{250, 250, -5000, 250, 250}, true}, {{250, 250, 250, -5000}, false},    {{250, 250, 250, 250, 33, 33}, false},
    };
    for (const auto& [gaps, high] : cases) {
        OpenImpl impl(nullptr);
        int64_t time = 1'000'000;
        impl.recordFrameLatency(time);
        for (const int gap : gaps) impl.recordFrameLatency(time += gap);
        EXPECT_EQ(impl.checkFrameLatency(), high) << testing::PrintToString(gaps);
    }
}

TEST_F(CaptureRulesTest, TheMonitorAsksForAResetAfterALastingStallOrMoreThanTwentyFailures) {
    constexpr int64_t kNever = -1;
    constexpr int64_t kNow = 1'000'000;
    QRVClock::setWallSource([] { return kNow; });
    const struct {
        int64_t lastFrameAgeMs;
        int failures;
        int checks;  ///< The first only notes the last frame.
        bool reset;
    } cases[] = {
        {2001, 0, 7, true}, {2001, 0, 6, false}, {2000, 0, 50, false},
        {0, 21, 2, true},   {0, 20, 50, false},  {kNever, 99, 50, false},
    };
    for (const auto& [age, failures, checks, reset] : cases) {
        OpenImpl impl(nullptr);
        FFmpegCaptureSession session;
        if (age != kNever) impl.recordFrameLatency(kNow - age);
        impl.m_read_fail_count = failures;
        for (int i = 0, quiet = 0; i < checks; ++i) impl.judgeFrameFlow(session, quiet);
        EXPECT_EQ(session.m_need_reset, reset) << age << " ms, " << failures << " failures, " << checks << " checks";
    }
}

TEST_F(CaptureRulesTest, PaddingThatADriverAddsToYuyvRowsIsCutOff) {
    const EmulatedWebcam webcam(dev / "video0", {.modes = {{kYuyv, 310, 240}}});
    const auto owner = QRVVideoCapture::init(nullptr);
    owner->delegate = viewer;
    OpenImpl impl(owner.get());
    impl.updateCameraDeviceInfoList();
    impl.setSelectedDefaultDevice();
    impl.setForceOutputFixelFormat(LMPixelFormatYUV420P);
    ASSERT_TRUE(impl.createCaptureSession({}));

    // FFmpeg's V4L2 input refuses such pictures, unlike DirectShow's, so a file of them takes its place.
    const EmulatedWebcam::Scene scene{90, 90, 100, 150};
    std::string row;
    for (int x = 0; x < 310; x += 2) row += {char(scene.left), char(scene.u), char(scene.left), char(scene.v)};
    row.resize(320 * 2);
    std::string film;
    for (int y = 0; y < 2 * 240; ++y) film += row;
    support::writeFile(dev / "padded", film);

    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, "video_size=320x240,pixel_format=yuyv422", "=", ",", 0);
    AVFormatContext* file = nullptr;
    ASSERT_EQ(avformat_open_input(&file, (dev / "padded").c_str(), av_find_input_format("rawvideo"), &options), 0);
    av_dict_free(&options);
    const auto session = impl.m_ffmpeg_capture_session.load();
    avformat_flush(session->m_output_context.get());
    session->m_output_context.reset(file);
    session->m_video_st = file->streams[0];

    viewer->expect(2);
    EXPECT_EQ(impl.readVideoFrame(), QRV_VIDEO_DEVICE_OK);
    ASSERT_EQ(impl.readVideoFrame(), QRV_VIDEO_DEVICE_OK);
    const Picture picture = viewer->collect().back();
    EXPECT_EQ(picture->getImageSize(), LMVideoSize(310, 240));
    EXPECT_TRUE(shows(picture, scene));
}

}  // namespace
