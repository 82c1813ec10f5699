#include <ravor/call/qrvcallmanager.h>

#include <utility>

#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

namespace {

constexpr int kCallSessionType = 0;
constexpr int64_t kUnknown = -1;

int64_t kibibytes(int64_t bytes) {
    return bytes == kUnknown ? kUnknown : bytes / 1024;
}

struct Traffic {
    int64_t average = kUnknown;
    int64_t max = kUnknown;
    int64_t total = kUnknown;
};

bool canUpload(const std::shared_ptr<QRVVuder>& transport) {
    return transport && transport->httpApi && transport->loginManager;
}

}  // namespace

std::shared_ptr<QRVTransportSession> QRVCallManager::sessionOrLog() const {
    auto session = transportSession.load();
    if (!session) QRV_TRACE("transportSession is null");
    return session;
}

void QRVCallManager::willEnterInCall(const Transition&) {
    callQuality->setJoinSessionCostTime();
    QRV_TRACE("%lld :%lld will enter incall state.", lld(callInfo->me), lld(callInfo->sid));

    const auto relays = callInfo->relays.load();
    if (const auto session = getVuder()->newTransportSession(callInfo->sid, relays, kCallSessionType)) {
        transportSession = session;
        session->delegate = shared_from_this();
        session->setInitNet(callInfo->net);
        session->setActiveParticipants(callInfo->activeParticipants());
        attachEngines(session);
    }
    callQuality->setVideoCodingAndRelays(static_cast<int>(getVideoCodecCategory()), relays);
    armInCallTimers();
}

void QRVCallManager::attachEngines(const std::shared_ptr<QRVTransportSession>& session) {
    const bool withVideo = callInfo->media == QRVCallInfo::kVideoMedia;
    if (const auto audio = getAudioEngine()) {
        audio->setTransportSession(session);
        audio->media = callInfo->media.load();
        audio->Start();
        audio->delegate = shared_from_this();
        audio->setSpeaker(withVideo ? 1 : 0);
    }
    if (const auto video = getVideoEngine(); video && withVideo) {
        video->setTransportSession(session);
        video->Start();
        video->delegate = shared_from_this();
    }
    if (const auto data = getDataEngine()) {
        data->set_transportSession(session);
        // Before it starts, or the first frames would find nobody to take them.
        data->delegate = shared_from_this();
        data->Start();
    }
}

void QRVCallManager::willExitInCall(const Transition&) {
    callQuality->setSessionEndTime();
    callQuality->setJoinSessionResult();
    if (const auto session = transportSession.load()) reportTraffic(*session);
    QRV_TRACE("%lld :%lld will exit incall state.", lld(callInfo->me), lld(callInfo->sid));

    // Stopping the engines takes a while, so the host hears of the end first.
    callCleanPending = true;
    post(&QRVCallManager::finishEndedCall);
}

void QRVCallManager::reportTraffic(const QRVTransportSession& session) {
    callQuality->setP2pTraffic(session.totalTrafficP2pInBytes() / 1024,
                               session.totalTrafficP2pForwardOutBytes() / 1024);
    Traffic in;
    Traffic out;
    session.statisticsTrafficInBytes(in.average, in.max, in.total);
    session.statisticsTrafficOutBytes(out.average, out.max, out.total);
    callQuality->setTraffic(kibibytes(in.average), kibibytes(in.max), kibibytes(in.total), kibibytes(out.average),
                            kibibytes(out.max), kibibytes(out.total));
}

void QRVCallManager::finishEndedCall() {
    if (std::exchange(callCleanPending, false)) callClean();
    if (std::exchange(reportPending, false)) {
        reportCallData();
        reportFrameData();
    }
}

void QRVCallManager::callClean() {
    firstMemberNotified = false;
    if (const auto session = sessionOrLog()) {
        session->close();
        session->delegate = nullptr;
        transportSession = nullptr;
    }
    abandonDevicePreparation();
    if (const auto audio = getAudioEngine()) {
        audio->Stop();
        audio->delegate.exchange({});
    }
    if (const auto video = getVideoEngine()) {
        video->Stop();
        video->delegate = nullptr;
    }
    if (const auto data = getDataEngine()) {
        data->Stop();
        data->delegate = nullptr;
    }
    QRV_TRACE("callmanager call clean finish");
}

void QRVCallManager::reportCallData() {
    if (const auto transport = getVuder(); canUpload(transport)) {
        callQuality->reportCallDataToServer(transport->httpApi, transport->loginManager->currentAccount());
    }
}

void QRVCallManager::reportFrameData() {
    if (const auto transport = getVuder(); canUpload(transport)) {
        callQuality->reportFrameDataToServer(transport->httpApi, transport->loginManager->currentAccount());
    }
}
