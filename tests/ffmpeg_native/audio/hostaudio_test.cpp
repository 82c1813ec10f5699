// What a host plugs in: a device table, an external stream, a level meter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ravor/audio/lmaudiodevice.h>
#include <ravor/audio/qrvaudiodevicevolumedelegate.h>
#include <ravor/ffmpeg_native/ffmpegexternalaudiostream.h>

#include <thread>

#include "support/speech.h"

using namespace support;
using testing::ElementsAre;

namespace {

TEST(LMAudioDeviceTest, WithoutATableItIsSilentAndAnIncompleteTableIsRefused) {
    LMAudioDeviceCImpl table = *getNoopImpl();
    table.getSpeakerList2 = nullptr;
    EXPECT_FALSE(setLMAudioDeviceCImpl(&table));

    const auto device = LMAudioDevice::init();
    EXPECT_TRUE(device->Create(12345));
    EXPECT_EQ(device->isRunning(), 1);
    EXPECT_TRUE(device->getSpeakerList().empty());
    LMAudioBuffer buffer;
    EXPECT_FALSE(device->sendAudioPlaybackDataToDevice(buffer));

    table = *getNoopImpl();
    table.restart = nullptr;
    EXPECT_TRUE(setLMAudioDeviceCImpl(&table));
    device->setDefaultSpeaker();
    ASSERT_TRUE(device->isDefaultSpeaker());
    device->setSpeaker({.id = "desk"});
    EXPECT_FALSE(device->isDefaultSpeaker());
}

TEST(LMAudioDeviceTest, IsCreatedOnceAndItsCallbacksTolerateANullOwner) {
    static int attempts = 0;
    LMAudioDeviceCImpl table = *getNoopImpl();
    table.create_device = [](LMAudioDeviceC* handle, int) {
        char pcm[2] = {};
        handle->recordCallback(nullptr, {1, 2, pcm});
        EXPECT_EQ(handle->playbackCallback(nullptr, {1, 2, pcm}), 0U);
        handle->restartCallback(nullptr);
        return ++attempts > 1;
    };
    const auto device = LMAudioDevice::init(&table);
    EXPECT_FALSE(device->Create(32000));
    EXPECT_TRUE(device->Create(32000));
    EXPECT_TRUE(device->Create(32000));
    EXPECT_FALSE(device->Create(16000));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(device->sampleRate, 32000);
}

struct Stream : LMExternalAudioStream {
    Stream(int inputRate, int channels)
        : LMExternalAudioStream(kSampleRate, inputRate, channels, FFMpegExternalAudioStreamImplFactory) {}

    bool put(const Samples& pcm) {
        return append(reinterpret_cast<const char*>(pcm.data()), static_cast<unsigned>(pcm.size() * 2));
    }

    /// Empty when there is less.
    Samples take(double seconds) {
        Samples pcm(samplesIn(seconds));
        return getData(reinterpret_cast<char*>(pcm.data()), static_cast<unsigned>(pcm.size() * 2)) ? pcm : Samples{};
    }
};

TEST(ExternalAudioStreamTest, StereoAtAnotherRateComesOutAsMonoAtItsPitch) {
    Samples stereo;
    for (const int16_t sample : tone(1, 440, 8000, 22050)) stereo.insert(stereo.end(), 2, sample);
    Stream stream(22050, 2);
    for (auto piece = stereo.begin(); piece != stereo.end(); piece += 882) {
        ASSERT_TRUE(stream.put({piece, piece + 882}));
        ASSERT_TRUE(stream.put({}));
    }
    EXPECT_NEAR(amplitudeAt(stream.take(0.9), 440), 8000, 100);

    stream.clean();
    EXPECT_TRUE(stream.take(0.001).empty());
    ASSERT_TRUE(stream.put(stereo));
    stream.close();
    EXPECT_FALSE(stream.isValid());
    EXPECT_FALSE(stream.put(stereo));
    EXPECT_NEAR(pitchHz(stream.take(0.5)), 440, 1);
}

TEST(ExternalAudioStreamTest, RefusesWholeWhatDoesNotFitOrCannotBeConverted) {
    Stream stream(kSampleRate, 1);
    EXPECT_FALSE(stream.put(Samples(samplesIn(90)))) << "its milliseconds overflow 32 bits on the way";
    ASSERT_TRUE(stream.put(Samples(samplesIn(9))));
    EXPECT_FALSE(stream.put(Samples(samplesIn(0.996))));
    EXPECT_TRUE(stream.put(Samples(samplesIn(0.995))));
    EXPECT_FALSE(stream.take(9.995).empty());
    EXPECT_TRUE(stream.take(0.001).empty());

    EXPECT_FALSE(Stream(kSampleRate, 1000).put(Samples(10000)));
    EXPECT_FALSE(Stream(0, 1).put(Samples(100)));
    EXPECT_FALSE(LMExternalAudioStream(kSampleRate, kSampleRate, 1, nullptr).isValid());
}

TEST(ExternalAudioStreamTest, HostMixerAndEngineMayUseItAtOnce) {
    Stream stream(44100, 1);
    std::atomic<int> taken{0};
    const std::jthread host([&] {
        while (stream.isValid()) stream.put(Samples(441, 1000));
    });
    const std::jthread mixer([&] {
        while (stream.isValid()) taken += !stream.take(0.01).empty();
    });
    for (int goal = 20; goal <= 200; goal += 20) {
        while (taken < goal) std::this_thread::yield();
        stream.clean();
    }
    stream.close();
    EXPECT_FALSE(stream.put(Samples(441)));
}

struct Meter : QRVAudioDeviceVolumeDelegate {
    void onAudioDeviceVolume(int level) override { levels.push_back(level); }

    void feed(int blocks, int16_t sample) {
        while (blocks-- > 0) setAudioFrameVolume(reinterpret_cast<const char*>(&sample), sizeof sample);
    }

    std::vector<int> levels;
};

TEST(VolumeMeterTest, ReportsThePeakOfEveryEleventhBlockAndSinks) {
    Meter meter;
    meter.feed(1, -32768);
    meter.feed(9, 0);
    EXPECT_TRUE(meter.levels.empty());
    meter.feed(23, 0);
    EXPECT_THAT(meter.levels, ElementsAre(9, 5, 2));
    EXPECT_EQ(meter.getVolume(), 512);
}

TEST(VolumeMeterTest, LevelsBeginAtTheirThresholds) {
    int level = 0;
    for (const int16_t threshold : {1000, 2000, 3000, 4000, 6000, 10000, 15000, 19000, 22000}) {
        Meter meter;
        meter.init(0, 0);
        meter.feed(1, static_cast<int16_t>(threshold - 1));
        meter.feed(1, threshold);
        EXPECT_THAT(meter.levels, ElementsAre(level, level + 1)) << threshold;
        ++level;
    }
}

}  // namespace
