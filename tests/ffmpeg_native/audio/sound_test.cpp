// Live sound through the shipped device.

#include <SDL.h>
#include <vuder/clock.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "ffmpeg_native/audioendpoints.h"
#include "ffmpeg_native/ffmpegaudiodeviceimpl.h"
#include "livedevice.h"

using namespace std::chrono_literals;
using namespace support;

namespace {

class AudioDeviceTest : public LiveDeviceTest {
protected:
    void addOneOfEach() {
        server.addSpeaker({"desk"});
        server.addMicrophone({"boom"});
    }

    /// Lets the device's wait for the defaults to settle pass, once it has heard of the `count`th change.
    void skipSettling(size_t count) {
        // The change has to be heard before the clock moves. One that came later would start its
        // wait at the advanced time, and this step would not carry it past the end. The count
        // covers the whole test, not just the latest change.
        ASSERT_TRUE(
            waitUntil([&] { return log.count("prepare mic restart") + log.count("prepare speaker") >= count; }));
        QRVClock::advance(1501ms);
    }

    /// How often the device has found itself seconds behind and asked for a restart, as it may on a busy machine.
    int lateRestarts() const {
        return static_cast<int>(log.count("Restart audio task.") + log.count("Find audio output delay. "));
    }

    bool serverHasNoStreams() const {
        // No playback stream may remain, but a recording stream counts only if it came in through
        // protocol-native, so others do not hold up the wait.
        return server.control({"list", "short", "sink-inputs"}).empty() &&
               server.control({"list", "short", "source-outputs"}).find("protocol-native") == std::string::npos;
    }
};

/// The threads of the device and of SDL.
int audioThreadCount() {
    int count = 0;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string name = readFile(thread.path() / "comm");
        // Linux cuts thread names to 15 characters, so prefixes are compared; "Tavrin_Audio_" has
        // 13 and fits.
        count += name.starts_with("Tavrin_Audio_") || name.starts_with("SDL") || name.starts_with("Pulse");
    }
    return count;
}

TEST_F(AudioDeviceTest, StereoMicrophoneAtAnotherRateArrivesAsMonoAtTheSamePitch) {
    server.addSpeaker({"desk"});
    // Without resampling, 440 Hz would arrive as 440 * 48000 / 44100, about 479 Hz. Interleaved
    // channels taken for mono would change the pitch as well.
    server.addMicrophone({.id = "boom", .rate = 44100, .channels = 2});
    const auto tone = toneInto("boom", 440);
    startDevice();

    ASSERT_TRUE(hearsTone(*client, 440));
    EXPECT_TRUE(log.contains("create input swr for audio input sr : 44100, channel:2"));
    EXPECT_TRUE(waitUntil([&] { return std::abs(pitchHz(client->next(0.2)) - 440) < 2; }));

    // Packets of the wrong length make the task hopelessly late in every such stretch; a stall spoils only one.
    EXPECT_TRUE(waitUntil([&] {
        const int before = client->restarts;
        client->next(5);
        return client->restarts == before;
    }));
}

TEST_F(AudioDeviceTest, ToneIsHeardOnTheSelectedSpeakerOnlyEvenBesideItsNamesake) {
    server.addSpeaker({.id = "left", .name = "USB Audio"});
    server.addSpeaker({.id = "right", .name = "USB Audio", .rate = 44100, .channels = 2});
    server.addMicrophone({"boom"});
    const auto left = server.record("left");
    const auto right = server.record("right");
    startDevice();
    EXPECT_TRUE(hearsTone(*left, kPlayedHz));
    // Looks at everything recorded so far, so even a brief sound on the wrong speaker counts.
    EXPECT_LT(levelDb(right->samples()), -80);

    device->setSpeaker(withId("right"));
    EXPECT_TRUE(hearsTone(*right, kPlayedHz));
    EXPECT_TRUE(hearsSilence(*left));
    // Read before the log is counted below: a late restart in between can widen the bound but not
    // break it.
    const int restarts = client->restarts;
    EXPECT_GE(restarts, 1);
    EXPECT_LE(restarts, 1 + lateRestarts());

    // With no delegate to fill the blocks, the speaker must get silence rather than a repeat of
    // old sound.
    device->graphDelegate = nullptr;
    EXPECT_TRUE(hearsSilence(*right));
}

TEST_F(AudioDeviceTest, SecondOfTwoMicrophonesWithOneNameCanBeChosen) {
    server.addSpeaker({"desk"});
    server.addMicrophone({"first", "USB Audio"});
    server.addMicrophone({"second", "USB Audio"});
    // The pitch tells which microphone is open, as the names do not.
    const auto low = toneInto("first", 300);
    const auto high = toneInto("second", 900);
    makeDevice();
    ASSERT_TRUE(device->Create(kSampleRate));

    device->setMicrophone(withId("second"));
    EXPECT_TRUE(device->isRunning()) << "a selection starts a stopped device";
    EXPECT_TRUE(hearsTone(*client, 900));
}

TEST_F(AudioDeviceTest, FollowsTheSystemDefaultOnlyWhereNoDeviceIsChosen) {
    addOneOfEach();
    server.addSpeaker({"shelf"});
    server.addMicrophone({"lapel"});
    const auto tone = toneInto("lapel", 900);
    const auto shelf = server.record("shelf");
    startDevice();

    server.setDefaultMicrophone("lapel");
    EXPECT_TRUE(hearsTone(*client, 900));
    QRVClock::advance(1501ms);
    device->Start();  // Waits for the restart to finish.
    // No microphone or speaker has been chosen so far, so both follow the system. This is the
    // second change of the test, hence the 2 below.
    server.setDefaultSpeaker("shelf");
    skipSettling(2);
    EXPECT_TRUE(hearsTone(*shelf, kPlayedHz));

    device->setMicrophone(withId("lapel"));
    win_set_default_audio_endpoint_device("boom", true);
    // The third change is noticed and waited for like the others, but with a microphone chosen it
    // must end without a restart.
    skipSettling(3);
    // Leaves time for a wrong restart to show before the log is counted.
    client->next(0.5);
    EXPECT_EQ(log.count("restarting audiodevice by def mic change"), 1U);
    EXPECT_TRUE(hearsTone(*client, 900));
}

TEST_F(AudioDeviceTest, UnpluggedMicrophoneIsReplacedByTheDefaultAfterARestart) {
    addOneOfEach();
    server.addMicrophone({"lapel"});
    const auto tone = toneInto("boom", 300);
    startDevice();
    // Nothing plays into this microphone, so silence proves the switch and the return of 300 Hz
    // proves the fallback.
    device->setMicrophone(withId("lapel"));
    ASSERT_TRUE(hearsSilence(*client));

    server.unplug("lapel");
    ASSERT_TRUE(hearsTone(*client, 300));
    const int restarts = client->restarts;
    EXPECT_GE(restarts, 2) << "the selection and the recovery; the server must not move the stream";
    // The recovery is itself logged as a late restart, so only the selection is added here: 1 + 1
    // allows the two expected.
    EXPECT_LE(restarts, 1 + lateRestarts());
    EXPECT_EQ(device->getMicrophone().name, "DEFAULT_DEVICE");
}

TEST_F(AudioDeviceTest, PlaysWithoutAnyMicrophoneCallAfterCall) {
    server.addSpeaker({"desk"});
    const auto desk = server.record("desk");
    for (int call = 0; call < 2; ++call) {  // The second tries the microphone first.
        makeDevice();
        // Reports failure for want of a microphone, yet the speaker half is open and `Start` plays
        // through it.
        EXPECT_FALSE(device->Create(kSampleRate));
        device->Start();
        EXPECT_TRUE(hearsTone(*desk, kPlayedHz));
        // Recording callbacks go on without a microphone and carry silence.
        EXPECT_LT(levelDb(client->next(0.1)), -100);
        // The stand-in keeps the engine's send side to real time. Two seconds, so that the rounds that a busy machine
        // makes up for after a stall stay well inside the bounds, which a tick of half or twice the length misses.
        const auto begin = std::chrono::steady_clock::now();
        client->next(2);
        const auto took = std::chrono::steady_clock::now() - begin;
        // Half the tick would take about 1 s and twice the tick about 4 s, both outside these
        // bounds.
        EXPECT_GT(took, 1200ms);
        EXPECT_LT(took, 3000ms);
        // 960 bytes are 480 samples of two bytes, 10 ms at 48 kHz.
        EXPECT_EQ(client->blockSizes(), std::set<size_t>{960}) << "10 ms at a time";
        device.reset();
        EXPECT_TRUE(hearsSilence(*desk));
    }
}

TEST_F(AudioDeviceTest, SpeakerSecondsBehindTheMicrophoneAtItsHundredthBlockAsksForOneRestart) {
    server.addSpeaker({"desk"});
    struct SlowOwner : AudioOutput::Source {
        unsigned fillPlayback(std::span<char>) override {
            // Twice as long as a block lasts, so the first hundred take more than the 3.6 s allowed.
            if (++filled < 100) std::this_thread::sleep_for(40ms);
            return 0;
        }
        void requestRestart() override {
            restartAfter = filled.load();
            ++restarts;
        }
        bool triggerFakeRestart() override { return false; }

        std::atomic<int> filled{0};
        std::atomic<int> restarts{0}, restartAfter{0};
    } owner;
    AudioFlow flow;
    // Pretends that ten seconds, 960000 bytes, have been recorded, so the speaker counts as far
    // behind.
    flow.recordedBytes = int64_t{kSampleRate} * 2 * 10;
    const auto output = AudioOutput::open(kSampleRate, "", owner, flow);
    ASSERT_TRUE(output);
    output->play();
    // Going on to 200 gives a second request another hundred blocks in which to show up.
    ASSERT_TRUE(waitUntil([&] { return owner.filled >= 200; }));
    output->pause();

    EXPECT_EQ(owner.restarts, 1);
    EXPECT_EQ(owner.restartAfter, 99) << "the check comes before the hundredth block is filled";
    // Blocks are 20 ms or 1920 bytes here. At the check 99 are filled: 99 * 1920 = 190080 bytes,
    // and at 96 bytes per ms that is 1980 ms.
    EXPECT_TRUE(log.contains("Find audio output delay. Play cnt: 100, size: 190080 (1980 ms)"));
}

TEST_F(AudioDeviceTest, OpensFailOnAServerWithoutDevicesAndSucceedOnceItHasOne) {
    makeDevice();
    EXPECT_FALSE(device->Create(kSampleRate));
    EXPECT_TRUE(log.contains("the sound server has no speaker"));

    server.addSpeaker({"desk"});
    // The failed `Create` is enough for a later selection to open and start the device, with no
    // further `Create` or `Start`.
    device->setSpeaker(withId("desk"));
    // The temporary recorder lives until the whole expression ends, so it outlasts the check.
    EXPECT_TRUE(hearsTone(*server.record("desk"), kPlayedHz));
}

TEST_F(AudioDeviceTest, DirectionOpenedOnAStartedDeviceIsStarted) {
    addOneOfEach();
    const auto tone = toneInto("boom", 300);
    const auto desk = server.record("desk");
    for (const bool inputFirst : {true, false}) {
        makeDevice();
        // Opens one direction, input if the flag is true; the other stays closed until the second
        // `Create`.
        ASSERT_TRUE(device->Create(inputFirst, "", kSampleRate));
        device->Start();
        ASSERT_TRUE(inputFirst ? hearsSilence(*desk) : hearsSilence(*client));
        // What one direction did alone is not drift between the two, which would lead to needless resets of the
        // echo canceller and to wrong fillers.
        const AudioFlow& flow = AudioFlow::ofProcess();
        // Lets the direction that runs alone get more than 1.5 s ahead, 144000 bytes. The sign
        // depends on which one it is, hence the absolute value.
        ASSERT_TRUE(waitUntil([&] { return std::abs(flow.playbackLead()) > 1500 * pcmBytesPerMs(kSampleRate); }));
        ASSERT_TRUE(device->Create(!inputFirst, "", kSampleRate));
        EXPECT_TRUE(hearsTone(*client, 300));
        EXPECT_TRUE(hearsTone(*desk, kPlayedHz));
        // Opening the second direction must drop that lead: 250 ms is 24000 bytes.
        EXPECT_LT(std::abs(flow.playbackLead()), 250 * pcmBytesPerMs(kSampleRate)) << "bytes";
        // A direction cannot be opened at another rate while the device is in use at the first.
        EXPECT_FALSE(device->Create(true, "", 16000));
    }
}

TEST_F(AudioDeviceTest, MicrophoneOpensByANameThatBeginsWithItsFriendlyName) {
    server.addMicrophone({"boom", "Boom Mic"});
    makeDevice();
    EXPECT_FALSE(device->Create(true, std::string(1100, 'x'), kSampleRate));
    // 100 samples of two bytes make 200 bytes a second, which whole-number division turns into 0
    // per millisecond.
    EXPECT_FALSE(device->Create(true, "", 100)) << "less than a byte a millisecond";
    EXPECT_TRUE(device->Create(true, "Boom Mic (Front Panel)", kSampleRate));
    // The full name matches no device, so the open succeeds on another try with the friendly name
    // that it begins with.
    EXPECT_TRUE(log.contains("open audio=Boom Mic again return:0"));
}

TEST_F(AudioDeviceTest, WhatWasSaidWhileStoppedIsNeverDelivered) {
    addOneOfEach();
    const auto feed = server.record(AudioServer::feedOf("boom"));
    auto before = toneInto("boom", 300);
    ASSERT_TRUE(hearsTone(*feed, 300));
    makeDevice();
    ASSERT_TRUE(device->Create(kSampleRate));
    // The tone goes on for a while after `Create`, so there is sound that an open but not started
    // device could have kept.
    feed->next(0.3);
    before.reset();
    // Once the feed is silent, a tone heard after `Start` can only have been stored earlier.
    ASSERT_TRUE(hearsSilence(*feed));

    device->Start();
    client->next(0.2);
    device->Stop();
    // The same again for a device that has run and been stopped.
    ASSERT_TRUE(server.playInto("boom", tone(0.3, 300))->waitForEnd());
    ASSERT_TRUE(hearsSilence(*feed));
    device->Start();
    client->next(0.5);
    // Checks all that was delivered since the beginning, which covers both gaps.
    EXPECT_LT(levelDb(client->heard()), -80);
}

TEST_F(AudioDeviceTest, SurvivesTheSoundServerAndComesBackWithIt) {
    addOneOfEach();
    startDevice();
    device->setMicrophone(withId("boom"));
    server.kill();
    // The selection makes the device reopen, which fails without a server and leaves it stopped.
    device->setSpeaker(withId("qrvit-99"));
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(device->getMicrophone().id, "boom") << "a failed enumeration says nothing of the chosen device";

    server.start();
    // Added ahead of "boom", so that hearing "boom" again speaks for the remembered choice and not
    // for the first device on the server.
    server.addMicrophone({"other"});
    addOneOfEach();
    const auto tone = toneInto("boom", 300);
    // The device does not come back by itself here; this selection reopens both directions.
    device->setSpeaker(withId("desk"));
    EXPECT_TRUE(hearsTone(*client, 300));
}

TEST_F(AudioDeviceTest, SelectionBeforeAnyCreateOnlySelects) {
    addOneOfEach();
    makeDevice();
    // Unlike a selection after `Create`, this one has no opened device to start, and the delegate
    // is not told of a restart.
    device->setMicrophone(withId("boom"));
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(client->restarts, 0);
    EXPECT_TRUE(device->Create(kSampleRate));
}

TEST_F(AudioDeviceTest, AutomaticRestartDoesNotStartADeviceThatWasStoppedMeanwhile) {
    addOneOfEach();
    server.addSpeaker({"shelf"});
    startDevice();

    // Stops the device from inside the automatic restart, at the moment the client is told of it.
    client->onRestart = [&] { device->Stop(); };
    server.setDefaultSpeaker("shelf");
    skipSettling(1);
    // The first of the two lines comes from `startDevice`, the second from the restart, which
    // still reopens the device but must leave it stopped.
    ASSERT_TRUE(waitUntil([&] { return log.count("create device for both") == 2; }));
    device->Create(true, "", kSampleRate);  // Waits for the restart to finish.
    EXPECT_FALSE(device->isRunning());

    device->Start();
    ASSERT_TRUE(device->isRunning());
    server.setDefaultSpeaker("desk");
    ASSERT_TRUE(waitUntil([&] { return log.count("prepare speaker restart") == 2; }));
    // This time the stop falls between hearing of the change and the end of the settling wait.
    device->Stop();
    const int restarts = client->restarts;
    skipSettling(2);
    ASSERT_TRUE(waitUntil([&] { return log.count("restarting audiodevice by def speaker change") == 2; }));
    // Nothing signals a restart that does not happen, so this gives a wrong one time to appear.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(client->restarts, restarts);
}

TEST_F(AudioDeviceTest, CallbackMaySelectAnotherDevice) {
    addOneOfEach();
    server.addSpeaker({"shelf"});
    const auto shelf = server.record("shelf");
    startDevice();
    // The selection replaces the speaker whose callback is still running, so waiting here for that
    // callback to return would hang. A raw pointer leaves the fixture the only owner.
    client->onPlayed = [raw = device.get()] { raw->setSpeaker(withId("shelf")); };
    EXPECT_TRUE(hearsTone(*shelf, kPlayedHz));
}

TEST_F(AudioDeviceTest, CallbackMayStartTheDeviceWhileAnotherThreadIsStoppingIt) {
    addOneOfEach();
    for (auto* hook : {&client->onRecorded, &client->onPlayed}) {
        startDevice();
        std::atomic<bool> inCallback{false};
        *hook = [&] {
            inCallback = true;
            // Holds the callback open until `Stop` has begun on the test thread, so that `Start`
            // falls in the middle of it.
            EXPECT_TRUE(waitUntil([&] { return !device->isRunning(); }));
            device->Start();
        };
        // `Stop` must not come before the callback is under way, or the two would not overlap.
        ASSERT_TRUE(waitUntil([&] { return inCallback.load(); }));
        device->Stop();
        // The stop wins over a start made by a callback that it interrupts.
        EXPECT_FALSE(device->isRunning());
    }
}

TEST_F(AudioDeviceTest, FakeRestartOnlyTellsTheOwnerAndAtMostOnceAMinute) {
    server.addSpeaker({"desk"});
    static std::atomic<int> told{0};
    auto* impl = ffmepg_audio_device_impl::create();
    // The lambda captures nothing, so the counter it reaches has to be static.
    impl->restartCallback = [](void*) { ++told; };
    ASSERT_TRUE(impl->create_device_2(kSampleRate, false, ""));
    EXPECT_FALSE(impl->triggerFakeRestart()) << "a stopped device has no owner to tell";

    impl->start(nullptr);
    EXPECT_TRUE(impl->triggerFakeRestart());
    // Refused, as no minute has passed; 61 s later it is allowed again.
    EXPECT_FALSE(impl->triggerFakeRestart());
    QRVClock::advance(61s);
    EXPECT_TRUE(impl->triggerFakeRestart());
    impl->dector_impl();
    // A lower bound, since a real restart on a slow machine would call back too.
    EXPECT_GE(told, 2);
}

TEST_F(AudioDeviceTest, DefaultChangesSettleIntoOneRestartAndOneDuringARestartIsNotLost) {
    addOneOfEach();
    server.addSpeaker({"shelf"});
    using Test = std::remove_pointer_t<decltype(this)>;
    static std::atomic<int> restarts{0};
    static auto* impl = ffmepg_audio_device_impl::create();
    impl->restartCallback = [](void* owner) {
        if (++restarts > 1) return;
        auto& test = *static_cast<Test*>(owner);
        // Changes the default from within the first restart and holds that restart until the
        // change has been heard, so the two surely overlap.
        test.server.setDefaultSpeaker("shelf");
        EXPECT_TRUE(waitUntil([&] { return test.log.contains("prepare speaker restart"); }));
    };
    ASSERT_TRUE(impl->create_device(kSampleRate));
    impl->start(this);

    impl->onDefaultInputChange();
    QRVClock::advance(1000ms);
    impl->onDefaultOutputChange();
    impl->onDefaultInputChange();
    // The wait runs from the first change: 1000 + 501 ms is past its end, though the later two
    // changes are only 501 ms old. Were it begun anew by each change, no restart would come here.
    QRVClock::advance(501ms);
    ASSERT_TRUE(waitUntil([] { return restarts == 1 && impl->isStarted(); }));

    // The change made during the restart began a wait of its own, which ends now and leads to the
    // second restart.
    QRVClock::advance(1501ms);
    EXPECT_TRUE(waitUntil([] { return restarts == 2 && impl->isStarted(); }));
    // Two input changes give one line, because a change that joins a wait in progress is not
    // logged again.
    EXPECT_EQ(log.count("prepare mic restart"), 1U);
    EXPECT_EQ(log.count("prepare speaker restart"), 1U);
    impl->dector_impl();
}

TEST_F(AudioDeviceTest, CallbackMayDestroyTheDeviceThatCallsIt) {
    addOneOfEach();
    for (auto* hook : {&client->onRecorded, &client->onPlayed, &client->onRestart}) {
        startDevice();
        std::atomic<bool> destroyed{false};
        // Copies of the hook share this one owner, so resetting it drops the last reference
        // whichever copy runs. The device is moved out before the hook is set, as the hook may run
        // at once.
        const auto held = std::make_shared<std::shared_ptr<LMAudioDevice>>(std::move(device));
        *hook = [held, &destroyed] {
            held->reset();
            destroyed = true;
        };
        // Recording and playback callbacks come by themselves, but a restart has to be provoked.
        if (hook == &client->onRestart) {
            server.addSpeaker({"shelf"});
            server.setDefaultSpeaker("shelf");
            skipSettling(1);
        }
        // The hook writes to the local flag, so the round must not end before it has run. Threads
        // and streams may wind down a little after the destruction.
        ASSERT_TRUE(waitUntil([&] { return destroyed && audioThreadCount() == 0 && serverHasNoStreams(); }));
    }
}

TEST_F(AudioDeviceTest, RepeatedStartSelectDefaultChangeAndHangUpLeaveNothingBehind) {
    addOneOfEach();
    server.addSpeaker({"shelf"});
    // Twelve rounds go once through each pairing of the remainders by 3 and 4 used below, that is,
    // with or without a selection and with or without a stop.
    for (int round = 0; round < 12; ++round) {
        startDevice();
        EXPECT_TRUE(waitUntil([] { return audioThreadCount() >= 2; }));
        const size_t changes = log.count("prepare speaker restart");
        server.setDefaultSpeaker(round % 2 == 0 ? "shelf" : "desk");
        skipSettling(changes + 1);

        // The automatic restart is under way now, and each round meets it at another point.
        auto selection = std::async(std::launch::async, [held = device, round]() mutable {
            // The exchanged pointer lasts until the call returns, so this thread may be the last
            // owner and destroy the device right after selecting.
            if (round % 3 != 0) std::exchange(held, nullptr)->setMicrophone(withId("boom"));
            held.reset();
        });
        std::this_thread::sleep_for(round * 15ms);
        if (round % 4 != 0) device->Stop();
        device.reset();
        // The other thread may still hold the device; only after this is it surely gone and the
        // counts final.
        selection.get();

        const auto counts = [&] { return std::tuple(client->count(), client->played.load(), client->restarts.load()); };
        const auto atHangUp = counts();
        ASSERT_TRUE(waitUntil([&] { return audioThreadCount() == 0 && serverHasNoStreams(); }));
        // No callback may reach the client after the last owner has let go, even while threads are
        // still ending.
        EXPECT_EQ(counts(), atHangUp);
    }
}

TEST_F(AudioDeviceTest, SdlAudioLastsUntilTheLastSpeakerClosesAndTheHostsSdlAndSignalsAreLeftAlone) {
    addOneOfEach();
    const auto desk = server.record("desk");
    // Plays the part of a host program that uses SDL for something else.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    startDevice();
    auto first = std::exchange(device, nullptr);
    // Silences the first device, so that the tone on "desk" is the second one's alone.
    first->graphDelegate = nullptr;
    startDevice();
    struct sigaction action {};
    // SDL audio brings in SDL's event handling, which can install a SIGTERM handler of its own;
    // the default must still be in place.
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);

    first->Stop();
    first.reset();
    // Closing the first speaker must not shut down the SDL audio that the second still uses.
    EXPECT_TRUE(hearsTone(*desk, kPlayedHz));
    device.reset();
    // Audio is gone with the last speaker, while the host's timer is still up.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_AUDIO), Uint32{SDL_INIT_TIMER});
    SDL_Quit();
}

// Does not use the fixture, because that would start a sound server.
TEST(AudioDeviceWithoutServerTest, OpensFailCleanly) {
    const TempDir directory;
    set_dev_conf_dir(directory.string());
    LMAudioDeviceCImpl table = getFFMpegLMAudioDeviceCImpl();
    const auto device = LMAudioDevice::init(&table);
    device->updateDeviceInfo();
    // Without a server there is not even the default entry.
    EXPECT_TRUE(device->getSpeakerList().empty());
    EXPECT_FALSE(device->Create(kSampleRate));
    // Starting after a failed `Create` must return and leave the device stopped.
    device->Start();
    EXPECT_FALSE(device->isRunning());
}

}  // namespace
