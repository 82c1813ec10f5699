/*
 * Checks what happens to incoming video on both sides of the decoder's input: the engine that
 * opens decoder sessions and hands pictures to the host, and the render queue that decides when
 * and in what form a frame is released. On the engine side frames enter through `receive`, and the
 * results are waited for or pumped from the main queue. The render tests fill the queue with
 * `push` before `play` starts the schedule, so the backlog is known at the first decision. They
 * then read from `Owner` the frame numbers in order of release.
 */
#include <ravor/audio/qrvaudioengine.h>

#include <thread>

#include "video/engine/enginefixture.h"
#include "video/qrvvideorender.h"

namespace {

using testing::ElementsAre;

// Each refusal has its own cause: no call yet, a sender outside the call, and a 5-byte context
// from a sender who is in it. The decoder count has to stay at 0 through all three before `kThird`
// is let in.
TEST_F(VideoEngineTest, OnlyMembersWithAWellFormedContextGetASession) {
    receive(kPeer);
    ASSERT_TRUE(startCall());
    receive(kThird);
    engine->didReceiveVideoData(transport, shared_const_buffer(100), shared_const_buffer(5), 1, kPeer);
    EXPECT_EQ(ScriptedDecoder::objects, 0);

    engine->setActiveParticipants(participantsOf({kMe, kPeer, kThird}));
    const shared_const_buffer data(100);
    receive(kThird, 1, data);
    ASSERT_TRUE(support::pumpUntil([&] { return !host->remote.empty(); }));
    EXPECT_EQ(host->remote[0].uid, kThird);
    EXPECT_EQ(ScriptedDecoder::lastBytes, data.data()) << "the bytes are not copied";

    engine->setActiveParticipants(participantsOf({}));
    EXPECT_EQ(gVideoDecoderCount, 1) << "an empty map removes nobody";
}

// The same empty frame serves both halves. It waits while the decoder is busy, and once `busy` is
// cleared it reaches `ScriptedDecoder::decode`, which fails on empty data and so causes the one
// request.
TEST_F(VideoEngineTest, ABusyDecoderGetsNoFrameAndOneThatFailsAsksTheSender) {
    ScriptedDecoder::busy = true;
    ASSERT_TRUE(startCall());
    receive(kPeer, 1, shared_const_buffer());
    ASSERT_TRUE(support::waitUntil([&] { return log.contains("last frame not decoded. waiting frame cnt:1"); }));
    EXPECT_EQ(ScriptedDecoder::decoded, 0);

    ScriptedDecoder::busy = false;
    EXPECT_TRUE(support::waitUntil([&] { return iFrameRequests == 1; }));
}

TEST_F(VideoEngineTest, TenPicturesWaitForTheHostAndNoneIsCountedForEver) {
    const auto receiveAndDecode = [&](int frames) {
        // The target is fixed before the frames go in, because decoding may finish while `receive`
        // is still running.
        const int target = ScriptedDecoder::decoded + frames;
        receive(kPeer, frames);
        ASSERT_TRUE(support::waitUntil([&] { return ScriptedDecoder::decoded == target; }));
    };
    const auto serveHost = [] { QRVDispatch::sharedInst()->pollMainQueue(); };

    // Pictures that nobody takes, and pictures left over from an earlier call, must not shift the bound.
    engine->delegate = nullptr;
    ASSERT_TRUE(startCall());
    // 5 pictures without a host and 12 after the restart would use up the bound of ten if they
    // stayed counted, and the last step would then deliver fewer than 10.
    receiveAndDecode(5);
    engine->Stop();
    ASSERT_TRUE(startCall());
    serveHost();
    receiveAndDecode(12);
    serveHost();

    engine->delegate = host;
    // The main queue is not served while these 25 are decoded, so they pile up and only ten get
    // through.
    receiveAndDecode(25);
    serveHost();
    EXPECT_EQ(host->remote.size(), 10u);
}

TEST_F(VideoEngineTest, FramesRacingWithLeavingAndStoppingLeaveNoSession) {
    std::atomic<bool> done{false};
    const auto flood = [&] {
        while (!done) {
            receive(kPeer);
            std::this_thread::yield();
        }
    };
    // The threads end only through `done`, which is declared first and so outlives them. It must
    // be set before the scope closes, since the destructors of `first` and `second` join.
    std::jthread first(flood), second(flood);
    for (int call = 0; call < 30; ++call) {
        startCall();
        engine->setActiveParticipants(participantsOf({kMe, kThird}));
        engine->setActiveParticipants(participantsOf({kMe, kPeer}));
        std::this_thread::sleep_for(1ms);
        engine->Stop();
    }
    done = true;
}

// The limits are tested on both sides with a frozen clock: a silence of 1000 keeps the decoder and
// 1001 removes it. After the reset a frame at 59 is ignored and one at 60 opens a new decoder, so
// the ignored frame does not restart the wait.
TEST_F(VideoEngineTest, AnUnwatchedDecoderIsResetOnlyOnceItsStreamIsSilent) {
    freezeWallClock();
    ASSERT_TRUE(startCall());
    receive(kPeer);

    wallClock += 1000;
    engine->notifyNotSeenInUI(&kPeer, 1);
    EXPECT_EQ(gVideoDecoderCount, 1);
    wallClock += 1;
    engine->notifyNotSeenInUI(&kPeer, 1);
    EXPECT_EQ(gVideoDecoderCount, 0);

    wallClock += 59;
    receive(kPeer);
    EXPECT_EQ(gVideoDecoderCount, 0);
    wallClock += 1;
    receive(kPeer);
    EXPECT_EQ(gVideoDecoderCount, 1);
    EXPECT_TRUE(support::pumpUntil([&] { return !host->remote.empty(); }));
}

TEST_F(VideoEngineTest, ViewsAndBandwidthNoticesWorkOutsideACall) {
    const auto isWatched = [&] {
        return engine->requestUIInfoViewPos(nullptr, nullptr, nullptr, nullptr, nullptr, kPeer);
    };
    auto first = std::make_shared<QRVGLView>();
    const auto second = std::make_shared<QRVGLView>();
    engine->registerGLView(first, kPeer);
    engine->registerGLView(second, kPeer);
    EXPECT_TRUE(isWatched());
    // `second` is still alive here, yet nobody counts as watching: the later registration did not
    // displace the first view, and the engine does not keep a registered view alive. After
    // unregistering, `second` can take the place.
    first.reset();
    EXPECT_FALSE(isWatched());
    engine->unRegisterGLView(nullptr, kPeer);
    engine->registerGLView(second, kPeer);
    EXPECT_TRUE(isWatched());

    // The notice is only queued by this call; the host gets it when the main queue is polled.
    engine->stopAcceptVideoForLowBandwidth(nullptr, true);
    EXPECT_TRUE(host->lowBandwidth.empty());
    QRVDispatch::sharedInst()->pollMainQueue();
    EXPECT_THAT(host->lowBandwidth, ElementsAre(true));
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    while (times-- > 0) all += text;
    return all;
}

/// A render whose owner and audio are the test's.
class VideoRenderTest : public testing::Test {
protected:
    struct Audio : QRVAudioEngine {
        short getCurrentPlayingSeqidOf(int64_t) override {
            ++asked;
            return playing;
        }
        int getAudioFrameMsOf(int64_t) override { return 10; }
        void setVideoDelayExtra(int frames, int64_t) override { extra = frames; }

        // Atomic because the test changes and reads these while the render queue uses them.
        std::atomic<short> playing{0};
        std::atomic<int> extra{0}, asked{0};
    };

    struct Owner : QRVVideoRenderDelegate {
        /// Decode-only frames are noted with a minus.
        void readyToRenderVideoFrame(std::shared_ptr<QRVRenderFrame> frame) override {
            // Load, change and store are separate steps, so this relies on frames being released
            // one at a time.
            auto all = released.load();
            all.push_back(frame->context->flagNotRenderToScreen() ? -frame->seqid : frame->seqid);
            released = all;
        }
        bool isLastFrameDecoded() const override { return true; }
        void reportSkipFrameNumber(int count) override { skipped += count; }
        void renderNeedsIFrame() override { ++iFrameRequests; }

        QRVGuarded<std::vector<int>> released;
        std::atomic<int> skipped{0}, iFrameRequests{0};
    };

    /// Frames are numbered from 1; those whose numbers are given are I-frames.
    void push(int count, std::initializer_list<int> iFrames = {}, size_t bytes = 10) {
        const shared_const_buffer data(bytes);
        while (count-- > 0) {
            auto ctx = std::make_shared<QRVVideoFrameContext>();
            ctx->audioSeqid = audioSeqid;
            // `lastSeq` is advanced here, before the I-frame check and the frame below use it.
            // With a spacing of 50 the first frames are stamped 50, 100 and 150.
            ctx->timestamp = static_cast<uint16_t>(++lastSeq * spacingMs);
            if (std::ranges::count(iFrames, lastSeq) > 0) ctx->setFlag(QRVVideoFrameContext::IFrame);
            render->pushFrame(std::make_shared<QRVRenderFrame>(QRVRenderFrame{data, ctx, lastSeq}));
        }
    }

    void play() {
        // The task holds its own reference, so the render outlives a `render.reset()` in the test
        // until the schedule call has returned.
        QRVDispatch::sharedInst()->runOnQueue(render->renderQueue, [render = render] { render->renderSchedule(); });
    }

    std::vector<int> releasedUpTo(int seq) {
        EXPECT_TRUE(support::waitUntil([&] { return std::ranges::count(owner->released.load(), seq) > 0; }));
        return owner->released.load();
    }

    // `owner` and `audio` must be declared before `render`, whose initializer uses both.
    const std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    const std::shared_ptr<Audio> audio = std::make_shared<Audio>();
    std::shared_ptr<QRVVideoRender> render = std::make_shared<QRVVideoRender>(owner, 2, audio);
    uint16_t lastSeq = 0;
    uint16_t audioSeqid = 0;
    int spacingMs = 0;
};

TEST_F(VideoRenderTest, ABurstIsSpreadOutAsItWasCaptured) {
    spacingMs = 50;
    push(5);
    const int64_t began = steadyTimeMs();
    play();
    EXPECT_THAT(releasedUpTo(5), ElementsAre(1, 2, 3, 4, 5));
    // Five frames have four gaps of 50 ms; 45 ms is demanded for each, so at least 180 ms in all.
    EXPECT_GE(steadyTimeMs() - began, 4 * 45);
}

TEST_F(VideoRenderTest, FramesAheadOfTheSoundWaitForItButNoMoreThanFive) {
    // Across the wrap of the sequence numbers.
    audio->playing = 32766;
    // Read as a short, 32770 is -32766, but counted across the wrap it is 4 ahead of 32766, or 40
    // ms at 10 ms a packet. One step of the sound later it is 30 ms, and the waiting frames go
    // out.
    audioSeqid = 32770;
    push(6);
    play();
    releasedUpTo(1);
    // Waiting for several looks at the sound shows that the five remaining frames are being held,
    // not merely late.
    ASSERT_TRUE(support::waitUntil([&] { return audio->asked > 5; }));
    EXPECT_THAT(owner->released.load(), ElementsAre(1));

    audio->playing = 32767;
    EXPECT_THAT(releasedUpTo(6), ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(VideoRenderTest, VideoFarBehindJumpsToTheNewestIFrameAndAsksTheSoundToWait) {
    audio->playing = 160;
    push(43, {1, 20, 41});
    play();
    // The sound is 160 packets, or 1600 ms, ahead and more than 40 frames are queued, so the
    // render jumps to 41 and passes over the I-frame at 20. The count of 39 covers frames 2 to 40,
    // although 40 is still handed over for decoding only.
    EXPECT_THAT(releasedUpTo(43), ElementsAre(1, -40, 41, 42, 43));
    EXPECT_EQ(owner->skipped, 39);
    EXPECT_EQ(audio->extra, 20);
}

TEST_F(VideoRenderTest, VideoFarBehindWithAShorterQueueIsDecodedButNotAllShown) {
    const support::LogCapture log;
    setRandomSource([] { return uint32_t{0}; });
    audio->playing = 160;
    render->frameIntervalDurationDiffTime = 1001;
    push(30);
    play();
    std::vector<int> expected;
    // Frame 15 is taken with 16 frames queued, itself included, and is still hidden; frame 16
    // finds 15 and is shown.
    for (int seq = 1; seq <= 30; ++seq) expected.push_back(seq <= 15 ? -seq : seq);
    EXPECT_EQ(releasedUpTo(30), expected) << "from 16 queued frames on";
    setRandomSource(nullptr);

    render.reset();
    // The text has 15 hidden and 14 shown frames, 29 in all: the newest, 30, is not in it.
    EXPECT_TRUE(support::waitUntil([&] { return log.contains(repeated("d9", 15) + repeated("9", 14)); }));
}

TEST_F(VideoRenderTest, OnlyAnIFrameBehindTheFirstTwoSparesARequest) {
    EXPECT_FALSE(render->deleteToIFrame());
    push(2, {1, 2});
    EXPECT_FALSE(render->deleteToIFrame());
    push(1, {3});
    EXPECT_TRUE(render->deleteToIFrame());
    // Frame 2 is counted as skipped, yet it still comes out below.
    EXPECT_EQ(owner->skipped, 1);
    play();
    EXPECT_THAT(releasedUpTo(3), ElementsAre(1, 2, 3));
}

TEST_F(VideoRenderTest, AFullQueueDropsToItsNewestIFrame) {
    constexpr int kFull = QRVVideoRender::kMaxQueuedFrames;
    push(kFull + 1, {100, kFull});
    // One frame too many removes 2 to `kFull` - 1, which is `kFull` - 2 frames. The first stays,
    // and the I-frame at 100 is passed over for the newer one.
    EXPECT_EQ(owner->skipped, kFull - 2);
    EXPECT_EQ(owner->iFrameRequests, 0);
    play();
    EXPECT_THAT(releasedUpTo(kFull + 1), ElementsAre(1, kFull, kFull + 1));
}

TEST_F(VideoRenderTest, AFullQueueWithoutAnIFrameIsFlushedAndAsksUntilOneComes) {
    // Four such frames use up the byte limit, so six overflow it. Frames 2 to 7 are lost; 7 comes
    // a second later, still without an I-frame, and brings the second request, while 8 ends the
    // wait.
    push(6, {}, QRVVideoRender::kMaxQueuedBytes / 4);
    EXPECT_EQ(owner->iFrameRequests, 1);
    QRVClock::advance(1s);
    push(3, {8});
    EXPECT_EQ(owner->iFrameRequests, 2);
    EXPECT_EQ(owner->skipped, 6);
    play();
    EXPECT_THAT(releasedUpTo(9), ElementsAre(1, 8, 9));
}

}  // namespace
