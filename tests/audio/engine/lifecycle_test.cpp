/*
 * Takes one engine through preparing, starting, stopping and restarting with a simulated device,
 * and checks what settings, devices and streams survive each step. Sound goes in as packets or
 * microphone samples and is judged by what the speaker plays, what packets come out or what files
 * are written. Some tests call the engine from a device callback or from several threads at once
 * to show that its locks do not block each other. The last one follows a call into the quality
 * report.
 */
#include <gmock/gmock.h>
#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/audio/qrvaudiodevicevolumedelegate.h>
#include <vuder/dispatch.h>
#include <vuder/vuder.h>

#include <future>
#include <thread>

#include "callquality/callqualityfixture.h"
#include "party.h"
#include "support/files.h"
#include "support/logcapture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using namespace support;

/// Whether a tone that is sent to the party now comes out of its speaker.
bool hearsATone(Party& party) {
    // Clears what was heard before, so that an earlier tone cannot count. The sender has uid 2,
    // which matters where the list of participants leaves him out.
    party.heard.clear();
    for (const Packet& packet : tonePackets(0.3, 400)) {
        party.receive(packet, 2);
        party.listen();
    }
    return amplitudeAt(party.heard, 400) > 4000;
}

/// An external stream's implementation that converts nothing.
struct PassThrough : LMExternalAudioStreamImpl {
    using LMExternalAudioStreamImpl::LMExternalAudioStreamImpl;

    unsigned resample(unsigned, const char* input, unsigned bytes) override {
        // Keeps the pointer and copies nothing, so the block is good only as long as the caller's
        // input is.
        block = input;
        return bytes;
    }
    const char* getBufferPtr() const override { return block; }
    bool resample_inited() override { return true; }
    bool isValid() const override { return open; }
    void close() override { open = false; }

    const char* block = nullptr;
    bool open = true;
};

class EngineTest : public testing::Test {
protected:
    // Declared before `engine`, which is initialised from it.
    Party party{42};
    const std::shared_ptr<QRVAudioEngine> engine = party.engine;
};

TEST_F(EngineTest, RefusedSettingsKeepTheOldValue) {
    engine->setMaxMixNum(20);
    // 20 is the highest count accepted; 0 and 21 lie just outside the range.
    for (const int count : {0, 21}) engine->setMaxMixNum(count);
    EXPECT_EQ(engine->getMaxMixNum(), 20);

    engine->setDenoiseLevel(1);
    // The denoise level 4 is refused on its own: the rest of the same configuration still takes
    // effect.
    engine->setDefaultAudioFilterConfig({.agcOn = 1, .denoiseLevel = 4});
    EXPECT_EQ(engine->getDenoiseLevel(), 1);
    EXPECT_EQ(engine->getDefaultAudioFilterConfig().agcOn, 1);

    engine->setAudioSampleRate(0);
    party.start();
    engine->setAudioSampleRate(16000);
    // Neither the 0 set before the start nor the 16000 set after it has changed the rate.
    EXPECT_EQ(engine->getAudioSampleRate(), 48000);
}

TEST_F(EngineTest, FrameLengthFollowsOnlyAChangeOfThePreferredMode) {
    using enum QRVCallAudioPreferredMode;
    // Smooth gives 10 ms at first, because it is no change and the frame length stays as it was.
    // After LowDelay it is a change and gives 20 ms.
    for (const auto& [mode, frameMs] : {std::pair{Smooth, 10}, {LowDelay, 5}, {Smooth, 20}, {Balanced, 10}}) {
        engine->setAudioPreferredMode(mode);
        EXPECT_EQ(engine->getAudioFrameMs(), frameMs);
    }
}

TEST_F(EngineTest, FilterSettingsTakeEffectDuringACall) {
    const Samples hiss = noise(2, 300);
    // Reads the third byte of the last packet's context, which carries the volume that was sent.
    // Two seconds of hiss come before it, so the filters have settled.
    const auto sentVolume = [&] { return party.say(hiss).back().context.data()[2]; };
    party.start();
    EXPECT_LE(sentVolume(), 1);
    engine->setDenoiseLevel(-1);
    EXPECT_NEAR(sentVolume(), 7, 1);
    engine->setDefaultAudioFilterConfig({.fixGain = 20, .denoiseLevel = -1});
    EXPECT_EQ(sentVolume(), 15);
    // A restart of the device must not bring the default filters back, so the same volume is
    // expected again.
    party.hardware.restart();
    EXPECT_EQ(sentVolume(), 15);
    engine->setDefaultAudioFilterConfig({.denoiseLevel = 2});
    EXPECT_LE(sentVolume(), 2);

    // A gain that drives hiss into clipping: applied after the suppressor, it raises again what was taken away.
    engine->setDefaultAudioFilterConfig({.fixGain = 30, .denoiseLevel = 3});
    party.hardware.restart();
    EXPECT_GE(party.say(noise(4, 3000)).back().context.data()[2], 12) << "the new canceller runs after the suppressor";
}

TEST_F(EngineTest, PreparedDeviceFeedsTheMeterAndPlaysSilence) {
    struct Meter : QRVAudioDeviceVolumeDelegate {
        void onAudioDeviceVolume(int) override {}
    };
    const auto meter = std::make_shared<Meter>();
    engine->volumeDelegate = meter;
    engine->setTransportSession(party.transport);
    ASSERT_TRUE(party.prepare());
    // Starts the device but not the engine, which is the state between preparing and the call.
    engine->getDevice()->Start();

    // No packets leave before the call starts, though the samples reach the meter. They are all
    // 1234, so their mean magnitude is 1234 too.
    EXPECT_TRUE(party.say(Samples(960, 1234)).empty());
    EXPECT_EQ(meter->getVolume(), 1234);
    EXPECT_EQ(party.hardware.play(100), Samples(100));
}

TEST_F(EngineTest, NobodyIsToldThatADeviceIsReadyWhileItsOpeningFails) {
    std::future<bool> second;
    // `first` belongs to the lambda and lets just the first opening start a second caller, or each
    // opening would start another.
    party.hardware.onOpen = [&, first = true](int) mutable {
        if (std::exchange(first, false)) {
            second = std::async(std::launch::async, [&] { return engine->PrepareAudioSession(); });
            // Gives the second caller time to run into the opening that is still going on. The
            // wait is limited, because that caller may itself wait until this opening returns.
            second.wait_for(200ms);
        }
        return false;
    };
    EXPECT_FALSE(party.prepare());
    // The second caller must also learn of the failure rather than find a device that is merely
    // present.
    EXPECT_FALSE(second.get());

    const auto device = engine->getDevice();
    party.hardware.onOpen = [](int) { return true; };
    EXPECT_TRUE(party.prepare());
    // The device whose opening failed is kept and opened again, not replaced.
    EXPECT_EQ(engine->getDevice(), device);
}

TEST_F(EngineTest, StartTakesThePreparedDeviceBackAndReopensItForANewRate) {
    party.prepare();
    // Stands for a host that took the prepared device for itself. Start has to set the delegate
    // again, or no tone would be heard.
    engine->getDevice()->graphDelegate = nullptr;
    party.start();
    // Closing the prepared session during a call must leave the call's device running.
    engine->CloseAudioSession();
    EXPECT_TRUE(hearsATone(party));
    engine->Stop();

    party.prepare();
    // A device that is only prepared does not fix the rate yet, so Start has to reopen it at
    // 16000.
    engine->setAudioSampleRate(16000);
    party.start();
    EXPECT_EQ(engine->getDevice()->sampleRate, 16000);
}

TEST_F(EngineTest, StoppingTheDeviceHoldsNoLockThatItsCallbacksTake) {
    // Lives outside the callback because the destructor of a future from std::async waits for its
    // thread. A thread that is stuck then fails the expectation below instead of hanging inside
    // onStop.
    std::vector<std::future<void>> callbacks;
    party.hardware.onStop = [&] {
        callbacks.push_back(std::async(std::launch::async, [&] {
            engine->getJitterBuffersAverageLossRateIns();
            engine->onAudioDeviceRestart();
        }));
        // The device waits here, inside its own stop, for another thread that calls the engine. If
        // the engine held a lock that those calls need, neither could go on and the deadline would
        // pass.
        EXPECT_EQ(callbacks.back().wait_for(kDeadline), std::future_status::ready);
    };
    party.prepare();
    engine->CloseAudioSession();
    party.start();
    engine->Stop();
    // One stop came from closing the prepared session and one from ending the call.
    EXPECT_EQ(callbacks.size(), 2);
}

TEST_F(EngineTest, StopLeavesNothingOfTheCallBehind) {
    party.transport->participants = members({9});
    party.start();
    // The tone comes from uid 2, who is not on the list.
    EXPECT_FALSE(hearsATone(party));
    party.say(Samples(960));
    engine->setMute(1);
    engine->setSpeakerMute(1);
    // A weak pointer, so that the test itself does not keep the device alive.
    const std::weak_ptr device = engine->getDevice();

    engine->Stop();
    EXPECT_EQ(engine->getCurrentRecordingSeqid(), 0);
    EXPECT_FALSE(engine->getisMuted());
    // The device may be released a little after Stop returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return device.expired(); }));

    party.transport->participants = nullptr;
    party.start();
    // Shows at once that the old list of participants and the speaker mute are gone.
    EXPECT_TRUE(hearsATone(party));
}

TEST_F(EngineTest, ExternalStreamsAreMixedInWholeBlocksUntilRemovedOrStopped) {
    // Without a factory there is nothing to make an implementation from, so no stream is added.
    EXPECT_FALSE(engine->addExternalAudioStream(48000, 1));
    engine->setLMExternalAudioStreamImplFactory([](LMExternalAudioStream* stream) -> void* {
        // The pointer loses its type on the way through void*, so it is first converted to the
        // base as which it will be read back.
        return static_cast<LMExternalAudioStreamImpl*>(new PassThrough(stream));
    });
    const auto append = [](const auto& stream, const Samples& audio) {
        stream->append(reinterpret_cast<const char*>(audio.data()), 2 * audio.size());
    };
    const auto music = engine->addExternalAudioStream(48000, 1);
    const auto chime = engine->addExternalAudioStream(48000, 1);
    append(music, Samples(1000, 100));
    append(chime, Samples(150, 7));

    party.start();
    // Both streams have enough for this block: 100 + 7 = 107. The chime keeps 50 of its 150
    // samples.
    EXPECT_EQ(party.hardware.play(100), Samples(100, 107));
    // The chime's 50 samples do not fill a block of 100, so it is left out and keeps them.
    EXPECT_EQ(party.hardware.play(100), Samples(100, 100));
    engine->removeExternalAudioStream(music->getStreamIndex());
    // A block of 50 can be filled again, and the chime's rest is heard without the removed music.
    EXPECT_EQ(party.hardware.play(50), Samples(50, 7));
    EXPECT_FALSE(music->isValid());
    engine->Stop();
    EXPECT_FALSE(chime->isValid());
}

TEST_F(EngineTest, DebugSwitchesDumpEachStageOfTheAudio) {
    const TempDir work;
    writeFile(work / "debugconfig.json", R"({"audio_engine_inout_file": true, "audio_engine_aec_file": true})");
    const auto sdk = QRVVuder::createWithEnv({}, "");
    sdk->registerWithOption(QRVOption::optionWithAppIDAndSecret("app", "secret"), work.string() + "/");

    party.start();
    std::string hostsOwn(960, 'h');
    // These 960 bytes are 480 samples or 10 ms. They are dumped ahead of the silence that listen
    // then plays, which gives the order expected below.
    engine->onRecvExternalPlaybackbuffer(hostsOwn.data(), 960);
    party.listen();
    // Both bytes of 0x6d6d are the letter m, so the dump reads the same in either byte order.
    party.say(Samples(1000, 0x6d6d));
    engine->Stop();

    const std::string played = hostsOwn + std::string(960, 0);
    EXPECT_EQ(readFile(work / "audioplay_42.pcm"), played);
    EXPECT_EQ(readFile(work / "aec_audioplay_42.pcm"), played);
    EXPECT_EQ(readFile(work / "audiorecord_42.pcm"), std::string(2000, 'm'));
    // The echo stage works on whole frames of 480 samples. Of 1000 samples two frames get through,
    // 960 samples or 1920 bytes, while the raw recording has all 2000 bytes.
    EXPECT_EQ(readFile(work / "aec_audiorecord_42.pcm"), std::string(1920, 'm'));
    EXPECT_EQ(readFile(work / "aec_afterfilter_42.pcm").size(), 1920);
}

TEST(EngineThreadsTest, CallsComeAndGoWhileEveryOtherThreadUsesTheEngine) {
    const std::vector<Packet> packets = tonePackets(0.1, 400);
    const Samples block = tone(0.01, 400);
    std::weak_ptr<QRVAudioEngine> released;
    {
        Party party(1);
        QRVAudioEngine& engine = *party.engine;
        released = party.engine;
        std::atomic<int> laps[4]{};
        const std::function<void(int)> work[] = {
            [&](int) { party.say(block); },
            [&](int) { party.hardware.play(Party::kTick); },
            [&](int lap) {
                const Packet& packet = packets[lap % packets.size()];
                // Three successive laps give senders 2, 3 and 4 the same number, so the number of
                // each sender goes up by one every third lap.
                party.receive({packet.payload, packet.context, static_cast<short>(lap / 3)}, 2 + lap % 3);
                engine.requestJitterBufferAudioRepeatFactorOf(party.transport, 2);
            },
            [&](int lap) {
                // The last value runs from -1 to 3, so the denoise level keeps changing while
                // sound is being recorded.
                engine.setDefaultAudioFilterConfig({1, static_cast<uint8_t>(lap % 2), 3, lap % 5 - 1});
                engine.setMute(lap % 2);
                engine.setAudioQuality(lap % 10);
                engine.setActiveParticipants(members({2, 3 + lap % 2}));
                engine.setVideoDelayExtra(engine.getAudioFrameMsOf(2) / 5, 2);
                party.hardware.restart();
            },
        };

        // Declared last, so these threads are stopped and joined before the work, the counters and
        // the party they use are destroyed, even when an assertion leaves the test early.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i](std::stop_token stop) {
                for (; !stop.stop_requested(); std::this_thread::sleep_for(1ms)) work[i](laps[i]++);
            });
        for (int call = 0; call < 10; ++call) {
            party.start();
            // Each thread has to finish ten more laps during the call, so none can miss a call by
            // being slow to run.
            for (const auto& count : laps) ASSERT_TRUE(waitUntil([&, goal = count + 10] { return count >= goal; }));
            engine.Stop();
        }
    }
    // Tasks left on the main queue may still hold the engine, so the queue is run until the last
    // reference is gone.
    EXPECT_TRUE(pumpUntil([&] { return released.expired(); })) << "a session outlived its call";
}

TEST_F(CallQualityTest, AudioEngineReportsBitRatesStutterAndTheFrameLog) {
    const std::vector<Packet> packets = tonePackets(3, 400);
    beginCall(77);
    Party party(kMe);
    party.engine->setNetQuality(quality);
    party.start();

    const Samples spoken = speech(3);
    for (size_t tick = 0; tick < packets.size(); ++tick) {
        // Leaves out ticks 100 to 180, which are 81 packets or 810 ms. The longest stutter in the
        // report is expected at about that.
        if (tick < 100 || tick > 180) party.receive(packets[tick], kPeer);
        party.listen();
        party.say(SampleSpan(spoken).subspan(tick * Party::kTick, Party::kTick));
        now += 10;
    }
    // The bit rates are measured once a second on this queue.
    std::promise<void> measured;
    QRVDispatch* dispatch = QRVDispatch::sharedInst();
    // Goes onto the queue that does the measuring, with a delay of more than a second, so at least
    // one measurement has run before it. Stopping earlier could leave the bit rates at zero.
    dispatch->scheduleOnQueue(
        dispatch->defaultQueue(), [&] { measured.set_value(); }, 1100);
    measured.get_future().wait();
    party.engine->Stop();

    const Json report = finishCall();
    const Json& peer = report.at("detail").at(0);
    EXPECT_NEAR(peer.at("audio_caton_duration").at("max").get<double>(), 800, 50);
    EXPECT_GT(peer.at("audio_in").at("bit_rate").at("max"), 0);
    EXPECT_GT(report.at("important").at("audio_output").at("bit_rate").at("max"), 0);
    EXPECT_THAT(api->frameLogs.take().body, testing::HasSubstr("11111"));
}

}  // namespace
