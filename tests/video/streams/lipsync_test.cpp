#include <ravor/audio/lmaudiodevicecimpl.h>
#include <ravor/audio/qrvaudioengine.h>

#include <cmath>
#include <deque>
#include <numbers>

#include "video/streams/streamfixture.h"

namespace {

constexpr int kTickMs = 10;
constexpr int kSamplesPerTick = 480;

/// A real audio engine whose microphone and speaker the test works by hand.
class HandDrivenAudio {
public:
    explicit HandDrivenAudio(const std::shared_ptr<support::ScriptedSession>& transport) {
        engine->setLMAudioDeviceCImpl(getNoopImpl());
        engine->setDefaultAudioFilterConfig({.aecOn = 0, .denoiseLevel = -1});
        engine->setTransportSession(transport);
        engine->Start();
    }
    ~HandDrivenAudio() { engine->Stop(); }

    /// A hum is always there, so that no part of the stream is skipped as silence.
    void record(bool beep) {
        std::array<int16_t, kSamplesPerTick> pcm;
        for (int i = 0; i < kSamplesPerTick; ++i)
            pcm[i] =
                static_cast<int16_t>((beep ? 16000 : 1000) * std::sin(2 * std::numbers::pi * 4 * i / kSamplesPerTick));
        LMAudioBuffer buffer{.data = shared_const_buffer::view(pcm.data(), sizeof pcm)};
        engine->onNewAudioRecordingData(buffer);
    }

    bool playsBeep() {
        std::array<int16_t, kSamplesPerTick> pcm{};
        LMAudioBuffer buffer{.data = shared_const_buffer::view(pcm.data(), sizeof pcm)};
        engine->onRequestAudioPlaybackData(buffer);
        return std::ranges::max(pcm) > 6000;
    }

    const std::shared_ptr<QRVAudioEngine> engine = QRVAudioEngine::init();
};

TEST_F(VideoStreamTest, AFlashAndABeepMadeTogetherPlayTogether) {
    // The sound is so much later than the video that the flash would come well before it unless it were held back.
    constexpr int kSoundDelayTicks = 28;
    constexpr int kTicksPerPicture = 3;
    constexpr int kTicksPerEvent = 90;
    constexpr int kEvents = 5;

    // Time is counted in ticks of sound, so that a test that runs slowly does not look like video that is late.
    freezeWallClock();
    int tick = 0;

    std::deque<std::tuple<int, shared_const_buffer, shared_const_buffer, short>> soundOnItsWay;
    alice.transport->onAudio = [&](auto payload, auto context, short seqid) {
        soundOnItsWay.emplace_back(tick + kSoundDelayTicks, payload, context, seqid);
    };
    alice.transport->figures.suggestedBitrate = 400;
    HandDrivenAudio microphone(alice.transport), speaker(bob.transport);
    alice.engine->setAudioEngine(microphone.engine);
    bob.engine->setAudioEngine(speaker.engine);
    connect();

    // Each event is a beep, and the picture taken at its start is its flash. Pictures are numbered by their tick.
    std::vector<int> heardAt, seenAt;
    const auto nextEvent = [](const std::vector<int>& noted) { return int(noted.size() + 2) * kTicksPerEvent; };
    for (; (heardAt.size() < kEvents || seenAt.size() < kEvents) && tick < 20 * kTicksPerEvent;
         ++tick, wallClock += kTickMs) {
        if (tick % kTicksPerPicture == 0) ScriptedCamera::deliver(*alice.engine, source::picture(tick));
        microphone.record(tick >= 2 * kTicksPerEvent && tick % kTicksPerEvent < 10);
        for (; !soundOnItsWay.empty() && std::get<0>(soundOnItsWay.front()) <= tick; soundOnItsWay.pop_front()) {
            const auto& [due, payload, context, seqid] = soundOnItsWay.front();
            speaker.engine->didReceiveAudioData(bob.transport, payload, context, seqid, kAlice);
        }
        if (speaker.playsBeep() && tick >= nextEvent(heardAt)) heardAt.push_back(tick);

        support::pumpFor(std::chrono::milliseconds(kTickMs));
        if (!shown().empty() && int(shown().back().number.value_or(0)) >= nextEvent(seenAt)) seenAt.push_back(tick);
    }
    ASSERT_GE(std::min(heardAt.size(), seenAt.size()), size_t{kEvents});

    std::vector<int> videoLateMs;
    for (int event = 0; event < kEvents; ++event) videoLateMs.push_back((seenAt[event] - heardAt[event]) * kTickMs);
    std::ranges::sort(videoLateMs);
    // What a viewer cannot tell from exact (ITU-R BT.1359). The render's lead leaves the host time to draw.
    EXPECT_GE(videoLateMs[kEvents / 2], -125) << testing::PrintToString(videoLateMs);
    EXPECT_LE(videoLateMs[kEvents / 2], 45) << testing::PrintToString(videoLateMs);
}

TEST_F(VideoStreamTest, VideoFarBehindTheSoundJumpsToAnIFrame) {
    /// Three seconds ahead of every frame. It holds the render up until the whole backlog is queued.
    struct SoundAhead : QRVAudioEngine {
        short getCurrentPlayingSeqidOf(int64_t) override {
            backlogQueued.wait(false);
            return 300;
        }
        std::atomic<bool> backlogQueued{false};
    };
    const auto sound = std::make_shared<SoundAhead>();
    bob.engine->setAudioEngine(sound);
    alice.transport->figures.suggestedBitrate = 400;
    connect();
    const bool hasBacklog = filmUntil([&] {
        const auto frames = sent();
        return frames.size() > 55 &&
               std::any_of(frames.begin() + 50, frames.end() - 3, [](const Frame& frame) { return frame.isIFrame; });
    });
    sound->backlogQueued = true;
    sound->backlogQueued.notify_all();
    ASSERT_TRUE(hasBacklog);

    ASSERT_TRUE(support::pumpUntil([&] { return shown().size() >= 4; }));
    expectAllShownCleanAndInOrder();
    EXPECT_GT(shown()[2].number, 50u) << "only what was being paced comes before the jump";
}

}  // namespace
