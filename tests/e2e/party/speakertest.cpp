// The speaker test.

#include <ravor/audio/qrvaudiodevicevolumedelegate.h>
#include <ravor/qrvtestspeakerdelegate.h>

#include <algorithm>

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

const Commands kCommands{
    {"testSpeakerStart", testSpeakerStart},
    {"testSpeakerFinish", &RAVor::testSpeakerFinish},
};

}  // namespace
}  // namespace party
