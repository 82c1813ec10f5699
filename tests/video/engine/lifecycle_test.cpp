/*
 * Takes the engine through previews, calls, failing cameras, load and the change between
 * background and foreground. A test sets the static hooks of the scripted classes, acts on the
 * engine and then looks at the host, the transport or the camera. Work on the main queue and timed
 * checks move on only when a test pumps the queue or advances the clock. Two tests put a subclass
 * in place of the fixture's engine to count or reach its methods.
 */
#include <future>
#include <thread>

#include "video/engine/enginefixture.h"

namespace {

QRVDeviceId cameraWithId(const char* id) {
    QRVDeviceId camera;
    camera.id = id;
    return camera;
}

TEST_F(VideoEngineTest, PreviewNeedsNoCallAndAStalledHostHoldsTenPictures) {
    EXPECT_FALSE(engine->Start()) << "there is no transport session";
    ASSERT_TRUE(engine->StartPreview());
    // The main queue is not run during the capture, so pictures for the host pile up. Ten are
    // held, the other fifteen are dropped.
    capture(25);
    QRVDispatch::sharedInst()->pollMainQueue();
    ASSERT_EQ(host->local.size(), 10u);
    // Compares pointers: the host gets the captured picture itself and not a copy.
    EXPECT_EQ(host->local[0].image, picture);
    EXPECT_EQ(host->local[0].ctx->localCapture, 1);
    // The timestamp is the capture time cut to 16 bits, so 70,000 ms becomes 4464.
    EXPECT_EQ(host->local[0].ctx->timestamp, host->local[0].ctx->captureTimeMs % 65536);

    ASSERT_TRUE(startCall());
    EXPECT_EQ(capture(25), 25u) << "a picture that is not previewed is still sent";
    QRVDispatch::sharedInst()->pollMainQueue();
    EXPECT_EQ(host->local.size(), 20u);
}

TEST_F(VideoEngineTest, SettingsReachTheCameraAndTheTransportAndOutliveACall) {
    EXPECT_FALSE(engine->SetMaxVideoSize({0, 720}));
    EXPECT_TRUE(engine->SetMaxVideoSize({480, 848}));
    ASSERT_TRUE(startCall());
    // The upright 480x848 becomes the landscape preset 864x480, which also brings its own bitrate
    // limit.
    EXPECT_EQ(ScriptedCamera::askedSize.load(), LMVideoSize(864, 480));
    EXPECT_EQ(engine->getVideoPreset(), QRVCallVideoPreset::Size864x480);
    EXPECT_EQ(transport->softBitrateLimit, 500'000);
    engine->setVideoMaxAvergeBitrate(2'000'000);
    EXPECT_EQ(transport->softBitrateLimit, 2'000'000);
    engine->Stop();

    EXPECT_TRUE(engine->SetMaxVideoSize({1280, 720}));
    ASSERT_TRUE(startCall());
    EXPECT_EQ(ScriptedCamera::askedSize.load(), LMVideoSize(1280, 720)) << "asking for the preset must not change it";
    // A limit set by hand outlives both the end of the call and the change of size.
    EXPECT_EQ(transport->softBitrateLimit, 2'000'000);
}

TEST_F(VideoEngineTest, ACameraThatFailedToOpenIsTriedAgainAndPeersAreToldTheTruth) {
    ScriptedCamera::pluggedIn = false;
    EXPECT_FALSE(engine->StartPreview());
    engine->Stop();
    EXPECT_FALSE(engine->getDevice());

    EXPECT_FALSE(startCall());
    // The failed start must not count as a running camera, so this call tries to open it again and
    // reports the failure.
    EXPECT_FALSE(engine->StartPreview());
    EXPECT_FALSE(transport->cameraOn);
    receive(kPeer);
    EXPECT_TRUE(support::pumpUntil([&] { return !host->remote.empty(); })) << "remote video needs no camera";

    ScriptedCamera::pluggedIn = true;
    engine->SetMaxVideoSize({640, 360});
    EXPECT_TRUE(engine->StartPreview());
    // The size was changed while there was no camera and has to be used when it finally opens.
    EXPECT_EQ(ScriptedCamera::askedSize.load(), LMVideoSize(640, 360));
    EXPECT_TRUE(transport->cameraOn);
    EXPECT_EQ(capture(), 1u);

    engine->setCameraOn(0);
    ScriptedCamera::pluggedIn = false;
    EXPECT_FALSE(engine->setCameraOn(1));
    EXPECT_FALSE(engine->isCameraOn());
    EXPECT_FALSE(transport->cameraOn);
}

TEST_F(VideoEngineTest, AfterARefusedCameraTheFlagSaysWhatTheCameraDoes) {
    EXPECT_FALSE(engine->setCameraId(cameraWithId("any")));
    ASSERT_TRUE(startCall());

    EXPECT_FALSE(engine->setCameraId(cameraWithId("unknown")));
    // An unknown id is refused with the old camera still running, so the flag stays on, and
    // turning it off must really close that camera.
    EXPECT_TRUE(engine->isCameraOn());
    EXPECT_TRUE(engine->setCameraOn(0));
    EXPECT_FALSE(ScriptedCamera::open);
    EXPECT_FALSE(transport->cameraOn);

    EXPECT_TRUE(engine->setCameraOn(1));
    EXPECT_FALSE(engine->setCameraId(cameraWithId("broken")));
    // With "broken" the old camera is no longer running when the refusal comes, so both the flag
    // and the transport must say off. Turning on afterwards has to bring pictures again.
    EXPECT_FALSE(engine->isCameraOn());
    EXPECT_FALSE(transport->cameraOn);
    EXPECT_TRUE(engine->setCameraOn(1));
    EXPECT_EQ(capture(), 1u);
}

TEST_F(VideoEngineTest, TurningOnRestartsACameraThatHasStoppedByItself) {
    ASSERT_TRUE(startCall());
    // Stops the device without the engine's help. `setCameraOn(1)` therefore has to look at the
    // device and must not return early because nobody turned the camera off.
    engine->getDevice()->CaptureSessionDestroy();
    ASSERT_EQ(capture(), 0u);
    EXPECT_TRUE(engine->setCameraOn(1));
    EXPECT_EQ(capture(), 1u);
}

TEST_F(VideoEngineTest, StopDuringAStartingPreviewLeavesNoCamera) {
    std::promise<void> opening;
    ScriptedCamera::onOpening = [&] {
        // Tells the test that `StartPreview` is halfway through. The pause keeps it there while
        // `Stop` comes in from the other thread.
        opening.set_value();
        std::this_thread::sleep_for(50ms);
    };
    std::thread preview([&] { engine->StartPreview(); });
    opening.get_future().wait();
    engine->Stop();
    // Joined before the checks, and before `opening` goes away, which the hook refers to.
    preview.join();

    EXPECT_FALSE(ScriptedCamera::running);
    EXPECT_FALSE(engine->getDevice());
}

TEST_F(VideoEngineTest, StopDoesNotWaitForASlowDeviceButTheNextPreviewDoes) {
    // Static because the hook runs once more when `TearDown` closes the second camera, after the
    // locals of this test are gone.
    static std::atomic<bool> stopReturned{false};
    ScriptedCamera::onClosing = [] {
        // Closing goes on only after `Stop` has returned, so a `Stop` that waited for the device
        // would run into the time limit here.
        EXPECT_TRUE(support::waitUntil([] { return stopReturned.load(); }));
        std::this_thread::sleep_for(50ms);
    };
    ASSERT_TRUE(engine->StartPreview());
    engine->Stop();
    stopReturned = true;
    // The old device still has up to 50 ms of closing ahead, and opening must succeed all the
    // same.
    EXPECT_TRUE(engine->StartPreview());
}

TEST_F(VideoEngineTest, ThereIsOneLoadCheckHoweverOftenTheEngineIsStarted) {
    struct CountingEngine : QRVVideoEngine {
        void checkGpuLoad() override {
            ++checks;
            QRVVideoEngine::checkGpuLoad();
        }
        int checks = 0;
    };
    const auto counting = std::make_shared<CountingEngine>();
    engine = counting;
    // The factories from the fixture went to the engine that was just replaced.
    engine->setCaptureImplFac(ScriptedCamera::factory);
    ScriptedCamera::pluggedIn = false;
    for (int call = 0; call < 2; ++call) {
        // Each round asks for two starts, and without a camera they fail. Four starts in all must
        // still leave a single series of checks.
        engine->Stop();
        startCall();
        engine->Start();
    }

    for (int expected = 1; expected <= 2; ++expected) {
        QRVClock::advance(2s);
        ASSERT_TRUE(support::pumpUntil([&] { return counting->checks >= expected; }));
        // Gives a second series time to show itself: it would raise the count to 2 while 1 is
        // expected.
        support::pumpFor(50ms);
        EXPECT_EQ(counting->checks, expected);
    }
}

TEST_F(VideoEngineTest, LoadIsToldToTheTransportAndThinsThePictures) {
    ASSERT_TRUE(startCall());
    receive(kPeer);
    ScriptedDecoder::costMs = 80;
    QRVDeviceInfo::setCpuUsageSource([] { return 100.0f; });
    QRVClock::advance(2s);
    ASSERT_TRUE(support::pumpUntil([&] { return transport->gpuLoadHigh.load(); }));
    // Under load every other picture is left out, so 12 give 6. Once the load is gone, all 12 are
    // sent again.
    EXPECT_EQ(capture(12), 6u);

    ScriptedDecoder::costMs = 10;
    QRVDeviceInfo::setCpuUsageSource([] { return 10.0f; });
    QRVClock::advance(6s);
    ASSERT_TRUE(support::pumpUntil([&] { return !transport->gpuLoadHigh; }));
    EXPECT_EQ(capture(12), 12u);
}

TEST_F(VideoEngineTest, HardwareHevcDecodingIsOfferedOnlyWithAHardwareEncoder) {
    engine->preCheckVideoAbilities(true);
    ASSERT_TRUE(startCall());
    EXPECT_THAT(transport->decoderCapacity.load()->toString(),
                testing::StartsWith("1:3 2:1 3:0 4:0 5:0 -1; -1; -1; f:"));

    ScriptedEncoder::support = VideoCodecSupport::HardwareOnly;
    engine->preCheckVideoAbilities(true);
    // Only the second entry changes, from 1 to 3, when the encoder reports hardware support.
    EXPECT_THAT(engine->makeDecoderCapacity()->toString(), testing::StartsWith("1:3 2:3 "));
}

TEST_F(VideoEngineTest, BackgroundSilencesBothDirectionsAndForegroundAsksForIFrames) {
    // Makes the two handlers callable from the test, which uses them in place of real
    // notifications.
    struct AppEngine : QRVVideoEngine {
        using QRVVideoEngine::handleEnterBackground;
        using QRVVideoEngine::handleEnterForeground;
    };
    const auto app = std::make_shared<AppEngine>();
    engine = app;
    engine->setCaptureImplFac(ScriptedCamera::factory);
    engine->setEncoderImplFac(ScriptedEncoder::factory);
    ASSERT_TRUE(startCall());
    // Waits for the first report, so that the `false` further down can only come from entering the
    // background.
    ASSERT_TRUE(support::waitUntil([&] { return transport->inForeground.load(); }));
    receive(kPeer);
    // Two pictures use up the I-frame at the start of the stream, so the one after the return is
    // due to the return.
    capture(2);

    app->handleEnterBackground(nullptr);
    EXPECT_FALSE(transport->inForeground);
    EXPECT_EQ(capture(), 0u);
    EXPECT_EQ(gVideoDecoderCount, 0);
    receive(kPeer);

    app->handleEnterForeground(nullptr);
    EXPECT_TRUE(transport->inForeground);
    EXPECT_EQ(iFrameRequests, 1);
    // The decoder is back although no packet has arrived since the return.
    EXPECT_EQ(gVideoDecoderCount, 1);
    ASSERT_EQ(capture(), 1u);
    EXPECT_TRUE(sent.back().isIFrame);
}

}  // namespace
