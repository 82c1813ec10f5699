/*
 * Drives the sending side of a call with test pictures and looks at the frames that come out. The
 * tests change the figures of the scripted transport, call `capture`, and compare the number,
 * height and I-frame flag of the frames in `sent` and `thumbs`. A change of size runs beside the
 * stream: a second encoder is opened while the old one goes on, so the new height has to be waited
 * for, with pictures still being fed in.
 */
#include <ravor/video/qrvvideosessionout.h>

#include "video/engine/enginefixture.h"

namespace {

TEST_F(VideoEngineTest, PicturesAreThinnedOrDroppedByWhatTheLinkCarries) {
    freezeWallClock();
    ASSERT_TRUE(startCall());
    auto& link = transport->figures;
    // Switches are kept out of it, so that every frame comes from the first encoder.
    ScriptedEncoder::canOpen = false;
    capture();

    // 30 pictures at 30 a second stand for one second, so the frames sent equal the frame rate
    // that the ladder gives for the bit rate: 15 at 200, 10 at 100. Even a rate of 0 keeps 2.
    for (const auto& [kbps, frames] : {std::pair{800, 30u}, {200, 15u}, {100, 10u}, {5, 2u}, {0, 2u}, {800, 30u}}) {
        link.suggestedBitrate = kbps;
        EXPECT_EQ(capture(30), frames) << kbps;
    }

    link.suggestedBitrate = 830;
    capture();
    // 830 is 3.75 % above the 800 in use.
    EXPECT_EQ(engine->getVideoAverageBitrate(), 800'000u) << "a change below 5 % is not worth it";
    link.maxPermitBitrateExceeded = 3.0f;
    EXPECT_EQ(capture(), 1u);
    // 830 / 3 = 276.67, cut to whole kilobits; this change is large enough to be applied.
    EXPECT_EQ(engine->getVideoAverageBitrate(), 276'000u);
    link.maxPermitBitrateExceeded = 3.01f;
    EXPECT_EQ(capture(), 0u);

    // Cleared so that the next two results depend on the network and on the participants alone.
    link.maxPermitBitrateExceeded = 0;
    link.networkReachable = false;
    EXPECT_EQ(capture(), 0u);
    link.networkReachable = true;
    engine->setActiveParticipants(participantsOf({kMe}));
    EXPECT_EQ(capture(), 0u);
}

TEST_F(VideoEngineTest, ThumbnailAndPreviewDoNotInheritTheMainStreamsIFrames) {
    freezeWallClock();
    engine->callType = QRVCallMode::Multiparty;
    ASSERT_TRUE(startCall({kMe, kPeer, kThird}));
    capture();
    for (int i = 0; i < 4; ++i) {
        engine->askForIFrameFrom(transport, kPeer, false, nullptr);
        capture();
        EXPECT_TRUE(sent.back().isIFrame);
    }
    // Five pictures gave only three thumbnails, so not each picture goes to the thumbnail encoder.
    // That is why two are captured below before its I-frame is expected.
    ASSERT_EQ(thumbs.size(), 3u);
    EXPECT_FALSE(thumbs[1].isIFrame || thumbs[2].isIFrame);
    QRVDispatch::sharedInst()->pollMainQueue();
    EXPECT_FALSE(host->local.back().ctx->isIFrame());

    auto capacity = std::make_shared<LMVideoDecoderCapacity>();
    capacity->codecs[0] = {-38, 1000};
    engine->askForIFrameFrom(transport, kPeer, true, capacity);
    capture(2);
    EXPECT_TRUE(thumbs.back().isIFrame);
    EXPECT_FALSE(sent.back().isIFrame);
    EXPECT_TRUE(log.contains("decoder cap:-38:1000 -1;"));

    // Each stream follows its own rate.
    transport->figures.suggestedThumbBitrate = 20;
    EXPECT_TRUE(support::waitUntil([&] { return capture() > 0 && thumbs.back().height == 240; }));
    EXPECT_EQ(sent.back().height, 720);
}

TEST_F(VideoEngineTest, AStreamThatHasJustGrownDoesNotShrinkAtOnce) {
    freezeWallClock();
    transport->figures.suggestedBitrate = 300;
    ASSERT_TRUE(startCall());
    ASSERT_TRUE(captureUntilHeight(360));
    transport->figures.suggestedBitrate = 800;
    ASSERT_TRUE(captureUntilHeight(720));
    EXPECT_TRUE(sent.back().isIFrame);

    transport->figures.suggestedBitrate = 300;
    capture(5);
    // The one switch is the growth to 720; the stream began at 360 without one. The five pictures
    // at 300 start no other until the clock has moved on by 2000.
    EXPECT_EQ(log.count("starting switch video size"), 1u);
    wallClock += 2000;
    EXPECT_TRUE(captureUntilHeight(360));
}

TEST_F(VideoEngineTest, AnEncoderThatNeverOpensHoldsUpNothingAndIsSuperseded) {
    ASSERT_TRUE(startCall());
    capture();
    ScriptedEncoder::canOpen = false;
    transport->figures.suggestedBitrate = 300;
    // The replacement cannot open, so the old encoder keeps delivering, still at 720.
    EXPECT_EQ(capture(5), 5u);
    EXPECT_EQ(sent.back().height, 720);

    transport->figures.suggestedBitrate = 15;
    capture(10);
    EXPECT_EQ(log.count("starting switch video size"), 2u);
    // Main, thumbnail and the newer switch's, which `Stop` has to end.
    EXPECT_TRUE(support::waitUntil([] { return ScriptedEncoder::objects == 3; }));
}

TEST_F(VideoEngineTest, TheStreamKeepsItsSizeOverCameraOffAndOnEvenInMidSwitch) {
    ASSERT_TRUE(startCall());
    capture();
    ScriptedEncoder::canOpen = false;
    transport->figures.suggestedBitrate = 300;
    capture();

    engine->setCameraOn(0);
    // Main and thumbnail remain; the encoder of the unfinished switch has to go with the camera.
    ASSERT_TRUE(support::waitUntil([] { return ScriptedEncoder::objects == 2; }));
    ASSERT_TRUE(engine->setCameraOn(1));
    ASSERT_EQ(capture(), 1u);
    // `canOpen` is still false, so the switch cannot have completed: the restarted stream takes
    // over the size it was heading for.
    EXPECT_EQ(sent.back().height, 360);
    EXPECT_TRUE(sent.back().isIFrame);
}

// The test speaks for the old encoder by calling `encodeOutput` itself, because a scripted encoder
// answers at once and is never late. The old frame of 100'000 is sent, the picture of 100'066
// comes out at 360, and the old frame of 100'033 then arrives too late and is dropped.
TEST_F(VideoEngineTest, ALateFrameOfTheReplacedEncoderIsNotSentAfterTheNewIFrame) {
    const auto session = QRVVideoSessionOut::init(ScriptedEncoder::factory);
    ASSERT_TRUE(startCall());
    session->delegate = engine;
    session->suggestedBitrate = 800;
    const auto takenAt = [](int64_t time) {
        auto ctx = std::make_shared<QRVVideoFrameContext>();
        ctx->captureTimeMs = time;
        return ctx;
    };
    const auto old = session->getEncoder();
    ASSERT_TRUE(session->startSwitchOutputSizeTo({1280, 720}, {640, 360}, LMPixelFormatYUV420P));
    ASSERT_TRUE(support::waitUntil([&] { return session->getEncoder() != old; }));
    // A second switch is refused although `getEncoder` already returns the new encoder.
    EXPECT_FALSE(session->startSwitchOutputSizeTo({640, 360}, {1280, 720}, LMPixelFormatYUV420P));

    session->encodeOutput(shared_const_buffer(720), takenAt(100'000), 0, 0);
    session->processNewVideoCaptureData(picture, takenAt(100'066));
    session->encodeOutput(shared_const_buffer(720), takenAt(100'033), 0, 0);
    session->processNewVideoCaptureData(picture, takenAt(100'100));
    session->handleEnterBackground();

    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::tuple(sent[0].height, sent[1].height, sent[2].height), std::tuple(720, 360, 360));
    // The dropped frame uses up no sequence number, so the receiver sees no gap.
    EXPECT_EQ(sent[2].seq, sent[0].seq + 2);
}

TEST_F(VideoEngineTest, AnEncoderThatFallsBehindGetsHalfTheSizeUntilItRecovers) {
    setRandomSource([] { return uint32_t{5}; });
    // Pictures and time are both supplied inside the condition, because falling behind and
    // recovering depend on the two together. Each try adds 30 pictures and half a second.
    const auto runUntil = [&](const char* line) {
        return support::waitUntil([&] {
            capture(30);
            QRVClock::advance(500ms);
            return log.contains(line);
        });
    };
    ASSERT_TRUE(startCall());
    ScriptedEncoder::stalled = true;
    ASSERT_TRUE(runUntil("set half size hint to encoder 1 main"));
    // The encoder must answer again before the later stages, which lead back to the full size.
    ScriptedEncoder::stalled = false;
    ASSERT_TRUE(runUntil("ScaleIn 1 main video size from 1280*720 to 640*360"));
    ASSERT_TRUE(runUntil("Set half size hint to false"));
    EXPECT_TRUE(captureUntilHeight(720));
}

}  // namespace
