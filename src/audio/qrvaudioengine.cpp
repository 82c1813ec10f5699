// The engine's creation, wiring and settings.

#include <ravor/audio/lmaudiodevice.h>
#include <ravor/audio/qrvaudioengine.h>
#include <vuder/log.h>
#include <vuder/nlock.h>

#include <cmath>

#include "audio/enginerules.h"
#include "audio/qrvaudiofilteraec3.h"
#include "audio/qrvaudiofilterrnnoise.h"
#include "audio/qrvaudiosessionout.h"
#include "audio/qrvpcmdump.h"

using audiorules::kDenoiseRemoved;
using audiorules::kNegligibleGain;

namespace {

constexpr int kMostMixedSenders = 20;

}  // namespace

// The engine needs a shared owner before it registers itself as a delegate, since shared_from_this
// throws without one; the constructor therefore registers nothing.
std::shared_ptr<QRVAudioEngine> QRVAudioEngine::init() {
    return std::shared_ptr<QRVAudioEngine>(new QRVAudioEngine);
}

QRVAudioEngine::QRVAudioEngine()
    : playbackDump(std::make_unique<QRVPcmDump>()), recordDump(std::make_unique<QRVPcmDump>()) {}

QRVAudioEngine::~QRVAudioEngine() = default;

// Neither delegate is remembered: each reaches only a send session or device that exists now, and
// Start points the device's graph delegate back at the engine.
void QRVAudioEngine::setRecordDelegate(std::shared_ptr<QRVAudioGraphDelegate> graph,
                                       std::shared_ptr<QRVAudioRecorderDelegate> recorder) {
    if (const auto sender = sendSession.load()) sender->recorderDelegate = std::move(recorder);
    if (const auto current = device.load()) current->graphDelegate = std::move(graph);
}

// A null session just clears the slot; any other takes over the stored mute, so muting before the
// transport arrives still counts.
void QRVAudioEngine::setTransportSession(std::shared_ptr<QRVTransportSession> session) {
    NLock lock(settingsLock);
    transportSession = session;
    if (!session) return;

    QRV_TRACE("set transport %p audio delegate to self:%p\n", static_cast<void*>(session.get()),
              static_cast<void*>(this));
    session->audioDelegate = shared_from_this();
    session->audioMute = mute != 0;
}

// A prepared but idle device does not stand in the way: Start compares its rate with this one and
// reopens it.
void QRVAudioEngine::setAudioSampleRate(int rate) {
    NLock lock(lifecycleLock);
    if (running)
        QRV_DETAIL("Can not change sampleRate when running");
    else if (rate < pcm::kMinSampleRate)
        QRV_WARN("error sampleRate:%d, should be at least %d", rate, pcm::kMinSampleRate);
    else
        sampleRate = rate;
}

// The last figure read from a session is kept, so it outlives the call and createPipeline applies
// it to the next session.
int QRVAudioEngine::getAudioQuality() {
    if (const auto sender = sendSession.load()) quality = sender->getAudioQuality();
    return quality;
}

void QRVAudioEngine::setAudioQuality(int step) {
    quality = step;
    if (const auto sender = sendSession.load()) sender->setAudioQuality(step);
}

void QRVAudioEngine::setMute(int muted) {
    NLock lock(settingsLock);
    mute = muted;
    if (const auto sender = sendSession.load()) sender->muted = muted != 0;
    if (const auto transport = transportSession.load()) transport->audioMute = muted != 0;
}

void QRVAudioEngine::setAudioPreferredMode(QRVCallAudioPreferredMode mode) {
    NLock lock(settingsLock);
    // frameMs is read when a session is created, so sessions already made are not changed here.
    if (preferredMode.exchange(mode) == mode) return;
    switch (mode) {
        case QRVCallAudioPreferredMode::Balanced: frameMs = 10; break;
        case QRVCallAudioPreferredMode::LowDelay: frameMs = 5; break;
        case QRVCallAudioPreferredMode::Smooth: frameMs = 20; break;
    }
}

// mixThreshold steps to the element at count - 1, so a count of 0 would point before its list.
void QRVAudioEngine::setMaxMixNum(int count) {
    if (count < 1 || count > kMostMixedSenders) {
        QRV_WARN("error maxMixNum:%d, should between 1-20", count);
        return;
    }
    const int old = maxMixNum.exchange(count);
    QRV_TRACE("set max min audio peer cnt from %d to %d.", old, count);
}

void QRVAudioEngine::setDenoiseLevel(int level) {
    NLock lock(settingsLock);
    LMDefAudioFilterConfig config = filterConfig.load();
    if (level == config.denoiseLevel || level < kDenoiseRemoved || level > QRVAudioFilterRnnoise::kMaxLevel) return;

    config.denoiseLevel = level;
    filterConfig = config;
    QRV_TRACE("Setting denoise level to %d", level);

    // Before a call there is no suppressor and storing the level suffices, as createPipeline reads
    // it.
    const auto suppressor = noiseSuppressor.load();
    if (!suppressor) return;
    const auto sender = sendSession.load();
    // The suppressor leaves the sender's filters but stays in noiseSuppressor, so a later level
    // can put it back without building another.
    if (level == kDenoiseRemoved) {
        if (sender) sender->removeFilter(suppressor);
        return;
    }

    suppressor->setLevel(level);
    if (sender && !sender->hasFilter(suppressor)) sender->addFilter(suppressor);
}

// settingsLock is taken again inside setDenoiseLevel, so it must allow re-entry by the same
// thread.
void QRVAudioEngine::setDefaultAudioFilterConfig(const LMDefAudioFilterConfig& config) {
    NLock lock(settingsLock);
    if (config.denoiseLevel != filterConfig.load().denoiseLevel) setDenoiseLevel(config.denoiseLevel);

    // Read after the call above, so old.denoiseLevel is the level now in force, even if the
    // requested one was refused.
    const LMDefAudioFilterConfig old = filterConfig.load();
    // A change of aecOn needs no call to the canceller: feedEchoReference reads the flag for each
    // block.
    if (const auto canceller = echoCanceller.load()) {
        if (std::abs(config.fixGain - old.fixGain) > kNegligibleGain) canceller->setFixGain(config.fixGain);
        if (config.agcOn != old.agcOn) {
            canceller->enableAgc(config.agcOn);
            if (config.fixGain > kNegligibleGain) canceller->setFixGain(config.fixGain);
        }
    }

    // The denoise level is whatever its own setter has accepted.
    filterConfig = LMDefAudioFilterConfig{config.aecOn, config.agcOn, config.fixGain, old.denoiseLevel};
}
