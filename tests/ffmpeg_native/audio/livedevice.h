/*
 * Stands between the live audio tests and the device: a client plays a sine and stores what is
 * recorded, and a fixture connects that client's device to a sound server of its own. The device
 * calls the client from its audio threads while the test thread polls, so recordings sit behind a
 * mutex and counters are atomic. The tone and silence checks take whatever offers `next`, so they
 * serve the client and a recorder on the server alike. Server devices have to exist before a
 * device can be opened on them.
 */
#pragma once

#include <gtest/gtest.h>
#include <ravor/audio/lmaudiodevice.h>
#include <ravor/ffmpeg_native/ffmpegaudiodevice.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <numbers>
#include <set>

#include "ffmpeg_native/devconf.h"
#include "support/audioserver.h"
#include "support/logcapture.h"
#include "support/wait.h"

constexpr double kAmplitude = 8000;
constexpr double kPlayedHz = 600;

/// Plays a tone and keeps what is recorded.
class ToneClient : public QRVAudioGraphDelegate {
public:
    void onNewAudioRecordingData(LMAudioBuffer& buffer) override {
        EXPECT_EQ(buffer.channels, 1);
        {
            std::lock_guard lock(mutex_);
            blockSizes_.insert(buffer.data.size());
            const auto* samples = reinterpret_cast<const int16_t*>(buffer.data.data());
            heard_.insert(heard_.end(), samples, samples + buffer.data.size() / 2);
        }
        // Taking the hook out before running it keeps it to one run, and the lock is already
        // released, so the hook may call `count` or `heard`.
        if (const auto hook = onRecorded.exchange(nullptr)) hook();
    }

    unsigned onRequestAudioPlaybackData(LMAudioBuffer& buffer) override {
        auto* samples = reinterpret_cast<int16_t*>(buffer.data.mutableData());
        for (size_t i = 0; i < buffer.data.size() / 2; ++i) {
            // The running count carries the phase across blocks and restarts. At 48 kHz a period
            // is 80 samples, so sample 20 is the crest.
            const double seconds = double(played++) / support::kSampleRate;
            samples[i] = static_cast<int16_t>(kAmplitude * std::sin(2 * std::numbers::pi * kPlayedHz * seconds));
        }
        if (const auto hook = onPlayed.exchange(nullptr)) hook();
        return static_cast<unsigned>(buffer.data.size());
    }

    void onAudioDeviceRestart() override {
        ++restarts;
        if (const auto hook = onRestart.exchange(nullptr)) hook();
    }

    support::Samples heard() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }

    /// Waits for that much more to be recorded and returns it.
    support::Samples next(double seconds) const {
        const size_t begin = count();
        // The lock is taken after this wait, because `count` locks the same mutex.
        EXPECT_TRUE(support::waitUntil([&] { return count() >= begin + support::samplesIn(seconds); }));
        std::lock_guard lock(mutex_);
        const auto stretch = support::slice(support::SampleSpan(heard_).subspan(begin), 0, seconds);
        return {stretch.begin(), stretch.end()};
    }

    size_t count() const {
        std::lock_guard lock(mutex_);
        return heard_.size();
    }

    /// Of the recorded blocks, in bytes.
    std::set<size_t> blockSizes() const {
        std::lock_guard lock(mutex_);
        return blockSizes_;
    }

    std::atomic<int64_t> played{0};
    std::atomic<int> restarts{0};
    /// Each runs once, inside the next callback of its kind.
    QRVGuarded<std::function<void()>> onRecorded, onPlayed, onRestart;

private:
    mutable std::mutex mutex_;
    support::Samples heard_;
    std::set<size_t> blockSizes_;
};

/// One whole block of the tone is enough: a busy machine may never play two without a dropout between them.
template <typename Listener>
bool hearsTone(const Listener& listener, double hertz) {
    return support::waitUntil([&] {
        const support::Samples stretch = listener.next(0.1);
        // Passes between 7600 and 8400; a failed try goes on to a fresh tenth of a second.
        return std::abs(support::peakAmplitudeAt(stretch, hertz) - kAmplitude) < kAmplitude / 20;
    });
}

template <typename Listener>
bool hearsSilence(const Listener& listener) {
    return support::waitUntil([&] { return support::levelDb(listener.next(0.3)) < -80; });
}

/// The shipped device against a private sound server that has no devices yet.
class LiveDeviceTest : public testing::Test {
protected:
    LiveDeviceTest() {
        set_dev_conf_dir(directory.string());
        const LMAudioDeviceCImpl table = getFFMpegLMAudioDeviceCImpl();
        setLMAudioDeviceCImpl(&table);
    }

    void makeDevice() {
        device = LMAudioDevice::init();
        device->graphDelegate = client;
    }

    void startDevice() {
        makeDevice();
        ASSERT_TRUE(device->Create(support::kSampleRate));
        device->Start();
    }

    std::unique_ptr<support::Playback> toneInto(const std::string& microphone, double hertz) {
        // Two seconds hold whole cycles of a whole-numbered pitch, 880 at 440 Hz, so the loop has
        // no jump at its seam.
        return server.loopInto(microphone, support::tone(2, hertz, kAmplitude));
    }

    static QRVDeviceId withId(const std::string& id) { return {.id = id}; }

    // Members are destroyed from the bottom up: the device goes before its client, its server and
    // its directory.
    support::LogCapture log;
    support::TempDir directory;
    support::AudioServer server;
    const std::shared_ptr<ToneClient> client = std::make_shared<ToneClient>();
    std::shared_ptr<LMAudioDevice> device;
};
