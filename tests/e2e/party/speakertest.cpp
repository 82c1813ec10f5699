// The speaker test, the microphone's meter and sound of the host's own.

#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/audio/qrvaudiodevicevolumedelegate.h>
#include <ravor/qrvtestspeakerdelegate.h>

#include <algorithm>
#include <vector>

#include "host.h"

namespace party {
namespace {

/// Emits "onTestSpeakerFinished" with the highest level that the meter has shown.
class Watcher : public QRVAudioDeviceVolumeDelegate, public QRVTestSpeakerDelegate {
public:
    explicit Watcher(RAVor* toFinish) : toFinish_(toFinish) {}

    void onAudioDeviceVolume(int level) override { loudest_ = std::max(loudest_, level); }

    void onTestSpeakerFinished() override {
        if (toFinish_) toFinish_->testSpeakerFinish();
        emit("onTestSpeakerFinished", {loudest_});
    }

private:
    RAVor* const toFinish_;
    int loudest_ = 0;
};

bool testSpeakerStart(std::string path, bool finishInCallback) {
    const auto watcher = std::make_shared<Watcher>(finishInCallback ? &kit() : nullptr);
    return kit().testSpeakerStart(path, watcher, watcher);
}

class MicrophoneMeter : public QRVAudioDeviceVolumeDelegate {
public:
    void onAudioDeviceVolume(int level) override { loudest = std::max(loudest.load(), level); }

    static inline std::atomic<int> loudest{0};
};

/// Queues a short piece of mono sound many times over in a new external stream.
bool playExternal(int rate, std::vector<int16_t> piece, int times) {
    const auto stream = calls().addExternalAudioStream(rate, 1);
    const auto bytes = static_cast<unsigned>(piece.size() * sizeof(int16_t));
    while (stream && times > 0 && stream->append(reinterpret_cast<const char*>(piece.data()), bytes)) --times;
    return times == 0;
}

const Commands kCommands{
    {"meterMicrophone", [] { return kit().setMicrophoneOn(std::make_shared<MicrophoneMeter>()); }},
    {"loudestMicrophoneLevel", [] { return MicrophoneMeter::loudest.load(); }},
    {"playExternal", playExternal},
    {"testSpeakerStart", testSpeakerStart},
    {"testSpeakerFinish", &RAVor::testSpeakerFinish},
};

}  // namespace
}  // namespace party
