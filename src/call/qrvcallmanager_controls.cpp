#include <ravor/audio/lmaudiodevice.h>
#include <ravor/call/qrvcallmanager.h>
#include <vuder/log.h>

#include <algorithm>
#include <type_traits>

#include "call/callvocabulary.h"

namespace {

constexpr int kHighestTransportLevel = 100;

const char* yesOrNo(int value) {
    return value ? "YES" : "NO";
}

/// The engine's answer, or a default-constructed one when there is no engine.
template <typename Engine, typename Operation, typename... Arguments>
auto ask(const std::shared_ptr<Engine>& engine, Operation operation, const Arguments&... arguments) {
    using Result = std::decay_t<std::invoke_result_t<Operation, Engine&, const Arguments&...>>;
    return engine ? std::invoke(operation, *engine, arguments...) : Result();
}

void prepareAudio(QRVAudioEngine& audio, bool& microphone, bool& speaker, bool start) {
    const bool prepared = audio.PrepareAudioSession();
    const auto device = audio.getDevice();
    // When the two directions do not open together, one of them may still work.
    microphone = prepared || (device && device->Create(true, "", audio.getAudioSampleRate()));
    speaker = prepared || (device && device->Create(false, "", audio.getAudioSampleRate()));
    if (start && microphone && device && !prepared) device->Start();
}

}  // namespace

void QRVCallManager::prepareDevices(bool* microphone, bool* speaker, bool* camera, bool start) {
    if (const auto audio = getAudioEngine()) prepareAudio(*audio, *microphone, *speaker, start);
    if (const auto video = getVideoEngine()) {
        *camera = video->StartPreview();
        QRV_TRACE("open video return %d", *camera);
    }
}

void QRVCallManager::releaseDevices() {
    if (isInState(callstate::kInCall)) return;
    ask(getAudioEngine(), &QRVAudioEngine::CloseAudioSession);
    ask(getVideoEngine(), &QRVVideoEngine::Stop);
}

unsigned QRVCallManager::getBandwidthUpperLimit() {
    return ask(sessionOrLog(), &QRVTransportSession::bandwidthUpperLimit);
}

void QRVCallManager::setBandwidthUpperLimit(unsigned limit) {
    ask(sessionOrLog(), &QRVTransportSession::setBandwidthUpperLimit, limit);
}

void QRVCallManager::setTransportLevel(int level) {
    if (const auto transport = getVuder()) transport->level = std::clamp(level, 0, kHighestTransportLevel);
}

int QRVCallManager::getTransportLevel() {
    const auto transport = getVuder();
    return transport ? transport->level.load() : 0;
}

void QRVCallManager::registerWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int whiteboardId) {
    ask(getDataEngine(), &QRVDataEngine::registerWhiteboard, whiteboard, whiteboardId);
}

void QRVCallManager::unRegisterWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int whiteboardId) {
    ask(getDataEngine(), &QRVDataEngine::unRegisterWhiteboard, whiteboard, whiteboardId);
}

QRVVideoCameraPosition QRVCallManager::getCameraPosition() {
    return ask(getVideoEngine(), &QRVVideoEngine::getCameraPosition);
}

void QRVCallManager::setCameraPosition(QRVVideoCameraPosition position) {
    ask(getVideoEngine(), &QRVVideoEngine::setCameraPosition, position);
}

unsigned QRVCallManager::getVideoAverageBitrate() {
    return ask(getVideoEngine(), &QRVVideoEngine::getVideoAverageBitrate);
}

void QRVCallManager::setVideoAverageBitrate(unsigned bitrate) {
    ask(getVideoEngine(), &QRVVideoEngine::setVideoAverageBitrate, bitrate);
}

int QRVCallManager::getVideoFramerate() {
    return ask(getVideoEngine(), &QRVVideoEngine::getVideoFramerate);
}

void QRVCallManager::setVideoFramerate(int framerate) {
    ask(getVideoEngine(), &QRVVideoEngine::setVideoFramerate, framerate);
}

QRVCallVideoPreset QRVCallManager::getVideoPreset() {
    return ask(getVideoEngine(), &QRVVideoEngine::getVideoPreset);
}

void QRVCallManager::setVideoPreset(QRVCallVideoPreset preset) {
    ask(getVideoEngine(), &QRVVideoEngine::setVideoPreset, preset);
}

LMVideoSize QRVCallManager::getMaxVideoSize() {
    return ask(getVideoEngine(), &QRVVideoEngine::getMaxVideoSize);
}

bool QRVCallManager::setMaxVideoSize(const LMVideoSize& size) {
    return ask(getVideoEngine(), &QRVVideoEngine::SetMaxVideoSize, size);
}

VideoCodecCategory QRVCallManager::getVideoCodecCategory() {
    return ask(getVideoEngine(), &QRVVideoEngine::getVideoCodecCategory);
}

bool QRVCallManager::setVideoCodecCategory(VideoCodecCategory category) {
    return ask(getVideoEngine(), &QRVVideoEngine::setVideoCodecCategory, category);
}

unsigned QRVCallManager::getVideoMaxAvergeBitrate() {
    return ask(getVideoEngine(), &QRVVideoEngine::getVideoMaxAvergeBitrate);
}

bool QRVCallManager::setVideoMaxAvergeBitrate(unsigned bitrate) {
    return ask(getVideoEngine(), &QRVVideoEngine::setVideoMaxAvergeBitrate, bitrate);
}

bool QRVCallManager::setCameraOn(int on) {
    QRV_TRACE("set_camera_on::%s", yesOrNo(on));
    return ask(getVideoEngine(), &QRVVideoEngine::setCameraOn, on);
}

int QRVCallManager::isCameraOn() {
    return ask(getVideoEngine(), &QRVVideoEngine::isCameraOn);
}

void QRVCallManager::setVideoPreferredMode(QRVCallVideoPreferredMode mode) {
    ask(getVideoEngine(), &QRVVideoEngine::setVideoPreferredMode, mode);
}

int QRVCallManager::getAudioQuality() {
    return ask(getAudioEngine(), &QRVAudioEngine::getAudioQuality);
}

void QRVCallManager::setAudioQuality(int quality) {
    ask(getAudioEngine(), &QRVAudioEngine::setAudioQuality, quality);
}

int QRVCallManager::getAudioSampleRate() {
    return ask(getAudioEngine(), &QRVAudioEngine::getAudioSampleRate);
}

void QRVCallManager::setAudioSampleRate(int rate) {
    ask(getAudioEngine(), &QRVAudioEngine::setAudioSampleRate, rate);
}

int QRVCallManager::isSpeakerOn() {
    return ask(getAudioEngine(), &QRVAudioEngine::isSpeakerOn);
}

void QRVCallManager::setSpeaker(int on) {
    ask(getAudioEngine(), &QRVAudioEngine::setSpeaker, on);
}

void QRVCallManager::setMute(int muted) {
    QRV_TRACE("set_mic_mute::%s", yesOrNo(muted));
    ask(getAudioEngine(), &QRVAudioEngine::setMute, muted);
}

void QRVCallManager::setSpeakerMute(int muted) {
    QRV_TRACE("set_speaker_mute::%s", yesOrNo(muted));
    ask(getAudioEngine(), &QRVAudioEngine::setSpeakerMute, muted);
}

int QRVCallManager::isMuted() {
    return ask(getAudioEngine(), &QRVAudioEngine::getisMuted);
}

int QRVCallManager::isSpeakerMuted() {
    const int muted = ask(getAudioEngine(), &QRVAudioEngine::getisSpeakerMuted);
    QRV_TRACE("is_speaker_muted::%s", yesOrNo(muted));
    return muted;
}

void QRVCallManager::setDenoiseLevel(int level) {
    ask(getAudioEngine(), &QRVAudioEngine::setDenoiseLevel, level);
}

int QRVCallManager::getDenoiseLevel() {
    return ask(getAudioEngine(), &QRVAudioEngine::getDenoiseLevel);
}

int QRVCallManager::getMaxMixNum() {
    return ask(getAudioEngine(), &QRVAudioEngine::getMaxMixNum);
}

void QRVCallManager::setMaxMixNum(int count) {
    ask(getAudioEngine(), &QRVAudioEngine::setMaxMixNum, count);
}

std::shared_ptr<LMExternalAudioStreamProtocol> QRVCallManager::addExternalAudioStream(int sampleRate, int channels) {
    return ask(getAudioEngine(), &QRVAudioEngine::addExternalAudioStream, sampleRate, channels);
}

void QRVCallManager::removeExternalAudioStream(int streamId) {
    ask(getAudioEngine(), &QRVAudioEngine::removeExternalAudioStream, streamId);
}

void QRVCallManager::setAudioPreferredMode(QRVCallAudioPreferredMode mode) {
    ask(getAudioEngine(), &QRVAudioEngine::setAudioPreferredMode, mode);
}

LMDefAudioFilterConfig QRVCallManager::getDefaultAudioFilterConfig() {
    return ask(getAudioEngine(), &QRVAudioEngine::getDefaultAudioFilterConfig);
}

void QRVCallManager::setDefaultAudioFilterConfig(const LMDefAudioFilterConfig& config) {
    ask(getAudioEngine(), &QRVAudioEngine::setDefaultAudioFilterConfig, config);
}
