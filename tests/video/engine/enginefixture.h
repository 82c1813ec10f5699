/*
 * Connects an engine to scripted ends on all sides, so that a test can feed pictures and packets
 * in and look at what comes out. `startCall` hands over the transport and starts the engine,
 * `capture` pushes pictures through to `sent` or `thumbs`, and `receive` plays the part of a peer.
 * `TearDown` stops the engine first and only then checks that the engine, the camera and the
 * codecs are gone. A test may put its own engine into `engine`, but has to give it the factories
 * again.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vuder/clock.h>

#include <chrono>

#include "support/logcapture.h"
#include "support/wait.h"
#include "video/engine/scriptedcodecs.h"
#include "video/videodecodercount.h"

using namespace std::chrono_literals;

/// An engine between a scripted camera, scripted codecs and a scripted transport. Every test ends with the check that
/// `Stop` has left nothing behind.
class VideoEngineTest : public testing::Test {
protected:
    static constexpr int64_t kMe = 1, kPeer = 2, kThird = 3;

    struct Sent {
        int height;
        uint16_t seq;
        bool isIFrame;
    };

    VideoEngineTest() {
        isolateFromMachine();
        engine->setCaptureImplFac(ScriptedCamera::factory);
        engine->setEncoderImplFac(ScriptedEncoder::factory);
        engine->setDecoderImplFac(ScriptedDecoder::factory);
        engine->delegate = host;
        // The size of the data is recorded as the height. The cast to unsigned lets the sequence
        // number go on from 32767 to 32768 instead of turning negative.
        transport->onVideo = [this](auto data, auto, short seq, bool isIFrame, bool isThumb) {
            (isThumb ? thumbs : sent).push_back({static_cast<int>(data.size()), static_cast<uint16_t>(seq), isIFrame});
        };
        transport->onAskForIFrame = [this](int64_t) { ++iFrameRequests; };
    }

    void TearDown() override {
        engine->Stop();
        transport->close();
        // Gives up the fixture's own reference, so that `weak` can expire as soon as nobody else
        // holds the engine.
        const std::weak_ptr<QRVVideoEngine> weak = std::exchange(engine, nullptr);
        EXPECT_TRUE(support::pumpUntil([&] {
            return weak.expired() && ScriptedCamera::objects + ScriptedEncoder::objects + ScriptedDecoder::objects == 0;
        }));
        EXPECT_EQ(gVideoDecoderCount, 0);
        // The scripts are shared by every test in the process, and a camera's may hold this test's locals.
        ScriptedCamera::reset();
        ScriptedEncoder::reset();
        ScriptedDecoder::reset();
        rejoinMachine();
    }

    bool startCall(std::initializer_list<int64_t> members = {kMe, kPeer}) {
        // Set before the engine gets the session, so that it finds the members there from the
        // start.
        transport->participants = participantsOf(members);
        engine->setTransportSession(transport);
        return engine->Start();
    }

    /// Returns how many frames of the main stream the pictures gave.
    size_t capture(int pictures = 1) {
        const size_t before = sent.size();
        for (int i = 0; i < pictures; ++i) ScriptedCamera::deliver(*engine, picture);
        return sent.size() - before;
    }

    [[nodiscard]] bool captureUntilHeight(int height) {
        // `sent.back()` is read only after a capture has added something, so the vector is never
        // empty here.
        return support::waitUntil([&] { return capture() > 0 && sent.back().height == height; });
    }

    void receive(int64_t from, int frames = 1, const shared_const_buffer& data = shared_const_buffer(100)) {
        // One counter serves all senders: packets taken in turn from two peers get 1, 3, 5 and 2,
        // 4, 6.
        for (int i = 0; i < frames; ++i)
            engine->didReceiveVideoData(transport, data, QRVVideoFrameContext().toData(), ++receivedSeq, from);
    }

    // Declared first, so it captures from before the engine is made until after the other members
    // are destroyed.
    support::LogCapture log;
    std::shared_ptr<QRVVideoEngine> engine = QRVVideoEngine::init();
    const std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    const std::shared_ptr<support::ScriptedSession> transport = std::make_shared<support::ScriptedSession>(kMe);
    const std::shared_ptr<TestPicture> picture = std::make_shared<TestPicture>(LMVideoSize(1280, 720));
    std::vector<Sent> sent, thumbs;
    std::atomic<int> iFrameRequests{0};
    std::atomic<short> receivedSeq{0};
};
