// The speaker test: for its duration a file player takes the audio engine's place at the device.

#include <ravor/audio/lmaudiodevice.h>
#include <ravor/audio/qrvaudiodevicevolumedelegate.h>
#include <ravor/audio/qrvaudioengine.h>
#include <ravor/qrvtestspeakerdelegate.h>
#include <ravor/ravor.h>
#include <vuder/log.h>

#include <atomic>
#include <fstream>

#include "ravor_access.h"

namespace {

/// Once it has been started, only the playback thread touches its file.
class QRVLocalPcmAudioGraphDelegate final : public QRVAudioGraphDelegate {
public:
    QRVLocalPcmAudioGraphDelegate(std::shared_ptr<QRVAudioDeviceVolumeDelegate> volumeDelegate,
                                  std::shared_ptr<QRVTestSpeakerDelegate> testDelegate)
        : volumeDelegate_(std::move(volumeDelegate)), testDelegate_(std::move(testDelegate)) {}

    bool open(const std::string& path) {
        file_.open(path, std::ios::binary);
        return file_.is_open();
    }

    void start() { playing_ = file_.is_open(); }
    void close() { file_.close(); }

    void onNewAudioRecordingData(LMAudioBuffer& /*buffer*/) override {}
    void onAudioDeviceRestart() override {}

    unsigned onRequestAudioPlaybackData(LMAudioBuffer& buffer) override {
        if (!playing_) return 0;
        auto* pcm = reinterpret_cast<char*>(buffer.data.mutableData());
        const auto size = static_cast<int>(buffer.data.size());
        if (!file_.read(pcm, size)) {
            finish();  // A last, partial block is not played.
            return 0;
        }
        if (volumeDelegate_) volumeDelegate_->setAudioFrameVolume(pcm, size);
        return static_cast<unsigned>(size);
    }

private:
    void finish() {
        playing_ = false;
        close();
        if (testDelegate_) testDelegate_->onTestSpeakerFinished();
    }

    const std::shared_ptr<QRVAudioDeviceVolumeDelegate> volumeDelegate_;
    const std::shared_ptr<QRVTestSpeakerDelegate> testDelegate_;
    std::ifstream file_;
    std::atomic<bool> playing_{false};
};

bool play(QRVAudioEngine* engine, const std::string& path,
          const std::shared_ptr<QRVLocalPcmAudioGraphDelegate>& player) {
    if (!engine) {
        QRV_WARN("test_speaker_start::no_audio_engine.\n");
        return false;
    }
    engine->PrepareAudioSession();
    engine->setSpeaker(1);
    engine->setMute(0);

    const auto device = engine->getDevice();
    if (!device) {
        QRV_WARN("test_speaker_start::no_audio_device.\n");
        return false;
    }
    if (!player->open(path)) {
        QRV_WARN("test_speaker_start::no_pcm_file: %s\n", path.c_str());
        return false;
    }

    auto previous = device->graphDelegate.exchange(player);
    device->Start();
    if (!device->isRunning()) {
        QRV_WARN("test_speaker_start::no_audio_device.\n");
        device->graphDelegate = std::move(previous);
        return false;
    }
    player->start();
    return true;
}

void giveBack(LMAudioDevice& device, const std::shared_ptr<QRVAudioEngine>& engine) {
    if (!engine->isRunning()) {
        device.Stop();
        if (engine->isRunning()) device.Start();  // A call has begun meanwhile.
    }
    if (!device.graphDelegate.exchange(engine)) QRV_WARN("test_speaker_finish::no_delegate.\n");
}

}  // namespace

bool RAVor::testSpeakerStart(const std::string& path, std::shared_ptr<QRVAudioDeviceVolumeDelegate> volumeDelegate,
                             std::shared_ptr<QRVTestSpeakerDelegate> testDelegate) {
    QRV_TRACE("begin_test_speaker_start.\n");
    checkRegistered(callManager);
    const auto player =
        std::make_shared<QRVLocalPcmAudioGraphDelegate>(std::move(volumeDelegate), std::move(testDelegate));
    const bool playing = play(audioEngineOf(callManager).get(), path, player);
    QRV_TRACE("end_test_speaker_start%s.\n", playing ? " successed" : "");
    return playing;
}

void RAVor::testSpeakerFinish() {
    QRV_TRACE("begin_test_speaker_finish.\n");
    checkRegistered(callManager);
    if (const auto engine = audioEngineOf(callManager); !engine)
        QRV_WARN("test_speaker_finish::no_audio_engine.\n");
    else if (const auto device = engine->getDevice(); !device)
        QRV_WARN("test_speaker_finish::no_audio_device.\n");
    else
        giveBack(*device, engine);
    QRV_TRACE("end_test_speaker_finish.\n");
}
