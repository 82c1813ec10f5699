// Preparing and closing the device, and starting and stopping the audio of a call.

#include <ravor/audio/lmaudiodevice.h>
#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/audio/qrvaudioengine.h>
#include <vuder/clock.h>
#include <vuder/log.h>
#include <vuder/nlock.h>
#include <vuder/vuder.h>
#include <windows.h>

#include <utility>

#include "audio/enginerules.h"
#include "audio/qrvaudiofilteraec3.h"
#include "audio/qrvaudiofilterrnnoise.h"
#include "audio/qrvaudiomixer.h"
#include "audio/qrvaudiosessionout.h"
#include "audio/qrvpcmdump.h"
#include "callquality/qrvcallquality.h"
#include "debugconfig.h"
#include "utils/detachedthreads.h"
#include "utils/logformat.h"

namespace {

int msSince(int64_t start) {
    return static_cast<int>(currentTimeMs() - start);
}

/// Waits for the device's callbacks, so the caller holds no lock that they take.
void shutDown(LMAudioDevice& device) {
    device.Stop();
    device.Destroy();
    // A restart that is still under way must not feed the next call.
    device.graphDelegate = nullptr;
}

bool openDump(QRVPcmDump& dump, const char* prefix, int64_t uid) {
    return dump.open(QRVVuder::sharedSDK()->workDirectory() + prefix + std::to_string(uid) + ".pcm");
}

/// Closing hardware can take seconds, which a hang-up should not wait for.
void releaseDeviceInBackground(std::shared_ptr<LMAudioDevice> device) {
    // Never deleted, so no destructor runs at exit while a release may still be under way.
    static auto* const releases = new DetachedThreads;
    // The lambda owns the reference moved into it; if that is the last one, the reset destroys the
    // device on this thread. It is mutable because reset changes the captured pointer.
    releases->run([device = std::move(device)]() mutable {
        QRV_TRACE("audio device dector starting in thread %d\n", static_cast<int>(GetCurrentThreadId()));
        device.reset();
    });
}

}  // namespace

// Builds the device but does not open it, which createAudioDevice does. The check and the store
// are separate steps, so callers must not race; PrepareAudioSession and Start hold lifecycleLock
// around it.
std::shared_ptr<LMAudioDevice> QRVAudioEngine::ensureDevice() {
    if (auto existing = device.load()) return existing;

    const int64_t start = currentTimeMs();
    auto created = LMAudioDevice::init(deviceTable);
    created->graphDelegate = shared_from_this();
    device = created;
    QRV_TRACE("init audio device takes %d ms.", msSince(start));
    return created;
}

bool QRVAudioEngine::createAudioDevice() {
    const int64_t start = currentTimeMs();
    const bool opened = ensureDevice()->Create(sampleRate);
    QRV_TRACE("create audio device takes %d ms", msSince(start));
    return opened;
}

bool QRVAudioEngine::PrepareAudioSession() {
    QRV_TRACE("parepare");
    NLock lock(lifecycleLock);
    if (prepared) {
        QRV_DETAIL("prepare_audio_sesscion::is_prepared.\n");
        return true;
    }
    ensureDevice();
    // A failed opening leaves prepared false, so the next attempt tries again instead of returning
    // early.
    return prepared = createAudioDevice();
}

void QRVAudioEngine::CloseAudioSession() {
    NLock lock(lifecycleLock);
    if (running) return;

    QRV_TRACE("close");
    // The slot is emptied before the shutdown, so nobody can fetch the device from it while it is
    // closing.
    if (const auto closing = device.exchange(nullptr)) shutDown(*closing);
    prepared = false;
}

// Takes lifecycleLock, which PrepareAudioSession and CloseAudioSession take again on the same
// thread, so the lock has to be re-entrant. The order matters: participants, then the pipeline,
// then the dumps, then the device.
void QRVAudioEngine::Start() {
    NLock lock(lifecycleLock);
    const auto transport = transportSession.load();
    if (!transport) {
        QRV_ERROR("audio engine cannot start without a transport session");
        return;
    }
    // Set before the first packet is admitted, so that strangers are kept out from the beginning.
    // A second Start during a call refreshes the list too, as the check of running comes later.
    participants = transport->participants.load();

    // An open device keeps its rate, and the call would play at the wrong pitch.
    if (prepared && ensureDevice()->sampleRate != sampleRate) CloseAudioSession();
    // After a close for a changed rate prepared is false, so this opens a device at the new rate.
    if (!prepared) PrepareAudioSession();
    if (running) return;

    const auto current = ensureDevice();
    // A speaker test may have taken the device over.
    current->graphDelegate = shared_from_this();
    // The pipeline comes before the dumps because openDumps also opens files that belong to the
    // new canceller.
    createPipeline();
    openDumps(transport->uid);

    // Even a device that fails to open is started: one of its directions may work.
    createAudioDevice();
    current->Start();
    QRV_TRACE("audio device started\n");
    // Set last: until then playback requests are answered with silence and incoming packets are
    // dropped.
    running = true;
}

// Holds settingsLock throughout, so a setter that takes it cannot change a setting between its
// being read here and its reaching the new session.
void QRVAudioEngine::createPipeline() {
    NLock lock(settingsLock);
    const auto sender = QRVAudioSessionOut::init(sampleRate, frameMs);
    sender->delegate = shared_from_this();
    sender->silenceGap = 1;
    sender->callQuality = qualityForNewSession();
    sendSession = sender;

    const auto newMixer = std::make_shared<QRVAudioMixer>();
    newMixer->delegate = shared_from_this();
    mixer = newMixer;

    // Goes in ahead of the suppressor, so on a new session the canceller comes first among the
    // filters.
    replaceEchoCanceller(*sender);

    const int denoiseLevel = filterConfig.load().denoiseLevel;
    // Built even when denoising is off, so that setDenoiseLevel can add it in the middle of a
    // call.
    const auto suppressor = std::make_shared<QRVAudioFilterRnnoise>(sampleRate);
    suppressor->setLevel(denoiseLevel);
    noiseSuppressor = suppressor;
    if (denoiseLevel != audiorules::kDenoiseRemoved) {
        sender->addFilter(suppressor);
        QRV_TRACE("addFilter:rnnoise in level %d", denoiseLevel);
    }

    // Both setters are called with the stored values to push them into the session just made.
    setAudioQuality(quality);
    setMute(mute);
}

std::shared_ptr<QRVCallQuality> QRVAudioEngine::qualityForNewSession() const {
    const auto collector = callQuality.load();
    return collector ? collector->forCurrentCall() : nullptr;
}

/// The new canceller goes to the end of the filters.
void QRVAudioEngine::replaceEchoCanceller(QRVAudioSessionOut& sender) {
    const LMDefAudioFilterConfig config = filterConfig.load();
    const auto canceller = std::make_shared<QRVAudioFilterAEC3>(sampleRate);
    canceller->enableAgc(config.agcOn);
    if (config.fixGain > audiorules::kNegligibleGain) canceller->setFixGain(config.fixGain);

    // The exchange publishes the new canceller first, so playback already feeds its reference to
    // that one while the old one is being taken out.
    sender.removeFilter(echoCanceller.exchange(canceller));
    sender.addFilter(canceller);
}

void QRVAudioEngine::onAudioDeviceRestart() {
    // Keeps releasePipeline from clearing the pipeline between the check of the sender and the
    // replacement.
    NLock lock(settingsLock);
    const auto sender = sendSession.load();
    if (!sender) return;

    // The reference and the delay that the old one has learnt no longer hold.
    replaceEchoCanceller(*sender);
    QRV_TRACE("audio device restart notify.");
}

// Undoes Start from the outside in: running goes first so that no more senders are admitted, then
// the device with its callbacks, and only then what those callbacks use. A second call finds
// running false and returns.
void QRVAudioEngine::Stop() {
    QRV_TRACE("Stop audio engine");
    NLock lock(lifecycleLock);
    if (!running.exchange(false)) return;

    prepared = false;
    participants = nullptr;
    if (auto stopping = device.exchange(nullptr)) {
        // Waits here with lifecycleLock held, but without engineLock or settingsLock, which
        // playback and restart callbacks need in order to finish. Only the destruction is left to
        // the background.
        shutDown(*stopping);
        releaseDeviceInBackground(std::move(stopping));
    }
    // Has to precede releasePipeline, which empties echoCanceller and with it the way to the
    // canceller's dumps.
    closeDumps();
    releaseSources();
    releasePipeline();
}

void QRVAudioEngine::releasePipeline() {
    NLock lock(settingsLock);
    if (const auto sender = sendSession.exchange(nullptr)) {
        sender->removeFilter(noiseSuppressor.exchange(nullptr));
        sender->removeFilter(echoCanceller.exchange(nullptr));
    }
    mixer = nullptr;
    transportSession = nullptr;
    // Mute belongs to one call, so the next starts with both directions open; quality, preferred
    // mode and filter settings are kept.
    mute = speakerMute = 0;
}

// Each file is named after the user, so a uid of 42 gives audioplay_42.pcm and audiorecord_42.pcm.
void QRVAudioEngine::openDumps(int64_t uid) {
    const DebugConfig* debug = DebugConfig::getInstance();
    if (debug->getBool("audio_engine_inout_file")) {
        const bool playback = openDump(*playbackDump, "audioplay_", uid);
        QRV_TRACE("opening playback output file for uid:%lld : %d\n", lld(uid), playback);
        const bool record = openDump(*recordDump, "audiorecord_", uid);
        QRV_TRACE("opening record output file for uid:%lld : %d \n", lld(uid), record);
    }

    if (const auto canceller = echoCanceller.load(); canceller && debug->getBool("audio_engine_aec_file")) {
        const bool farEnd = openDump(canceller->farEndDump, "aec_audioplay_", uid);
        QRV_TRACE("opening aec playback output file for uid:%lld : %d\n", lld(uid), farEnd);
        const bool nearEnd = openDump(canceller->nearEndDump, "aec_audiorecord_", uid);
        QRV_TRACE("opening aec record output file for uid:%lld : %d \n", lld(uid), nearEnd);
        const bool output = openDump(canceller->outputDump, "aec_afterfilter_", uid);
        QRV_TRACE("opening aec after-filter output file for uid:%lld : %d \n", lld(uid), output);
    }
}

void QRVAudioEngine::closeDumps() {
    if (playbackDump->close()) QRV_TRACE("closing playback output file\n");
    if (recordDump->close()) QRV_TRACE("closing audiorecord output file\n");

    const auto canceller = echoCanceller.load();
    if (!canceller) return;
    if (canceller->farEndDump.close()) QRV_TRACE("closing aec playback output file\n");
    if (canceller->nearEndDump.close()) QRV_TRACE("closing aec audiorecord output file\n");
    if (canceller->outputDump.close()) QRV_TRACE("closing aec after-filter output file\n");
}

void QRVAudioEngine::releaseSources() {
    NLock lock(engineLock);
    // The maps are emptied under the lock, and admitSender checks running under the same lock, so
    // no sender slips in afterwards. The contents live on in these locals until the method
    // returns, which is after the unlock below.
    const auto senders = std::exchange(receiveSessions, {});
    const auto streams = std::exchange(externalStreams, {});
    // The sessions write their logs as they go.
    lock.setUnlock();

    // Closing may wait for an append of the host's, so it too happens without the lock.
    for (const auto& [index, stream] : streams) stream->close();
}
