#include <ravor/ravor.h>

#include <algorithm>

#include "ravor_access.h"

namespace {

constexpr int kLoginDebugOn = 1;
constexpr int kLoginDebugOff = 2;
constexpr int kNoFigure = -1;

std::shared_ptr<QRVTransportSession> sessionOf(const CallManagerPtr& callManager) {
    const auto video = videoEngineOf(callManager);
    return video ? video->getTransportSession() : nullptr;
}

/// An average over what has arrived looks good for a long time after nothing arrives any more.
int lossWithSilence(int loss, const std::shared_ptr<QRVMetrix>& metrix) {
    constexpr int kPlainlyBad = 60;
    constexpr int kWarningPenalty = 50;
    constexpr int kTotal = 100;
    if (loss >= kPlainlyBad || !metrix) return loss;
    if (metrix->noReceivedOver3s()) return kTotal;
    return metrix->noReceivedWarning() ? std::min(loss + kWarningPenalty, kTotal) : loss;
}

}  // namespace

std::shared_ptr<QRVLoginManager> RAVor::getLoginManager() const {
    checkRegistered(callManager);
    return vuderOf(callManager)->loginManager;
}

void RAVor::loginDirect(int64_t uid, std::string token, std::function<void(int)> completion) {
    if (const auto login = getLoginManager()) login->login(uid, std::move(token), std::move(completion));
}

void RAVor::setLoginDebug(bool on) {
    if (const auto vuder = vuderOf(callManager)) vuder->loginManager->debugMode = on ? kLoginDebugOn : kLoginDebugOff;
}

void RAVor::setUIApplication(std::shared_ptr<QRVUIApplication> application) {
    if (!application) {
        QRV_ERROR("Cannot set uiApplication to nullptr");
        throw "UIApplication to set should not be nullptr";
    }
    if (const auto vuder = vuderOf(callManager)) vuder->uiApplication = std::move(application);
}

std::shared_ptr<QRVUIApplication> RAVor::getUIApplication() const {
    const auto vuder = vuderOf(callManager);
    return vuder ? vuder->uiApplication.load() : nullptr;
}

void RAVor::onResumeApplication() {
    if (isRegistered(callManager)) vuderOf(callManager)->signalService->notifySignalSilence();
}

std::weak_ptr<QRVExternalAudioFilter> RAVor::getExternalAudioFilter() {
    checkRegistered(callManager);
    return audioEngineOf(callManager);
}

void RAVor::setExternalAudioFilter(std::weak_ptr<QRVExternalAudioFilter> filter) {
    checkRegistered(callManager);
    if (const auto audio = audioEngineOf(callManager)) audio->setExternalAudioFilter(std::move(filter));
}

void RAVor::setScreenShareOpened(bool opened, uint64_t uid) {
    checkRegistered(callManager);
    if (const auto audio = audioEngineOf(callManager)) audio->setScreenShareOpened(opened, uid);
}

bool RAVor::checkAudioPlugin() {
    return true;
}

int RAVor::avgRTT() {
    const auto session = sessionOf(callManager);
    return session ? session->avgRTT() : kNoFigure;
}

int RAVor::bandwidthDown() {
    const auto session = sessionOf(callManager);
    return session ? session->bandwidthDown() : kNoFigure;
}

int RAVor::bandwidthUp() {
    const auto session = sessionOf(callManager);
    return session ? session->bandwidthUp() : kNoFigure;
}

int RAVor::averageLossRateDown() {
    const auto session = sessionOf(callManager);
    return session ? lossWithSilence(session->averageLossRateDown(), session->metrix.load()) : kNoFigure;
}

std::string RAVor::recentLogs() const {
    return {};
}

void RAVor::clearLogs() {}

void RAVor::enableConsoleLog() {}

void RAVor::uploadLog(const std::string& path, std::function<void(int)> completion) {
    checkRegistered(callManager);
    auto whenDone = [completion = std::move(completion)](QRVHttpApi::Json, int status, QRVHttpApi::Body, int) {
        if (completion) completion(status);
    };
    vuderOf(callManager)->httpApi->apiUploadFile(getLoginManager()->currentAccount(), path, std::move(whenDone));
}
