#include <ravor/call/qrvcallmanager.h>

#include "call/signalpayload.h"
#include "call/statemachine/qrvtransition.h"
#include "utils/logformat.h"

namespace {

constexpr int64_t kServer = QRVSignalPacket::kServer;

}  // namespace

bool QRVCallManager::sendSignalPacket(std::shared_ptr<QRVCallManager> manager,
                                      const std::shared_ptr<QRVSignalPacket>& packet) {
    const auto transport = manager->getVuder();
    if (!transport || !transport->signalService->isReady()) return false;
    transport->signalService->send(packet);
    return true;
}

void QRVCallManager::send(const QRVCallSignal& signal) {
    sendSignalPacket(shared_from_this(), signal.packetOfCallSignal());
}

QRVCallManager::Signal QRVCallManager::signalToPeer(int32_t type) const {
    return QRVCallSignal::init(type, callInfo->peer, callInfo->sid);
}

QRVCallManager::Signal QRVCallManager::inviteSignal(Json info) const {
    Signal invite = signalToPeer(QRVSignalInvite);
    info["relays"] = callInfo->relays.load();
    invite->info = std::make_shared<Json>(std::move(info));
    invite->option = std::make_shared<Json>(Json{{"net", callInfo->net.load()}, {"media", callInfo->media.load()}});
    return invite;
}

/// What an outgoing and an incoming call have in common.
void QRVCallManager::beginCall(int64_t peer, int64_t sid, const Json& userInfo, int speaker) {
    if (const auto audio = getAudioEngine()) {
        audio->PrepareAudioSession();
        audio->setSpeaker(speaker);
    }
    const auto transport = getVuder();
    callInfo->me = transport->loginManager->currentUid();
    callInfo->peer = peer;
    callInfo->sid = sid;
    callInfo->callees = userInfo.value("callees", std::vector<int64_t>());
    callInfo->relays = userInfo.at("relays").get<std::vector<std::string>>();
    callInfo->net = transport->networkState->reachabilityStatus();
    setCallMode(peer == kServer ? QRVCallInfo::kMultiparty : QRVCallInfo::kOneToOne);
}

void QRVCallManager::setCallMode(int32_t mode) {
    callInfo->mode = mode;
    if (const auto audio = getAudioEngine()) audio->callMode = static_cast<QRVCallMode>(mode);
    if (const auto video = getVideoEngine()) video->callType = static_cast<QRVCallMode>(mode);
}

void QRVCallManager::willFireInvite(const Transition& transition) {
    const Json& userInfo = *transition->userInfo;
    const int64_t sid = userInfo.value("sid", int64_t{0});
    beginCall(userInfo.at("to").get<int64_t>(), sid, userInfo, /*speaker=*/0);
    callInfo->media = userInfo.value("media", 0);

    // A new call first needs an id from the server; its invite follows the answer.
    const Signal request = sid == 0 ? QRVCallSignal::init(QRVSignalSidRequest, kServer, 0) : inviteSignal({});
    armInviteResends(request);
    if (sid != 0) postWithPeer(&QRVCallManagerDelegate::onCallStarted);
    if (getVuder()->loginManager->expectsCallAnswer == 0) {
        const auto answer = std::make_shared<QRVCallSignal>(*request);
        answer->from = answer->to;
        post([answer](QRVCallManager& self) { self.receiveCallAccept(answer); });
    }
    // Last, so that the server's answer cannot overtake what has been queued here.
    send(*request);
}

void QRVCallManager::didFireInvite(const Transition&) {
    QRV_TRACE("%lld :%lld did fire invite event.", lld(callInfo->me), lld(callInfo->sid));
    postToDelegates([](QRVCallManagerDelegate& delegate) { delegate.onRingStateChanged(QRVRingOutgoing); });
}

void QRVCallManager::willFireAccept(const Transition&) {
    send(*signalToPeer(QRVSignalAccept));
    postToDelegates([sid = callInfo->sid.load(), peer = callInfo->peer.load()](QRVCallManagerDelegate& delegate) {
        delegate.onSendAccept(sid, peer);
        delegate.onCallConnected(sid);
        delegate.onRingStateChanged(QRVRingStopped);
    });
}

void QRVCallManager::willFireReject(const Transition&) {
    send(*signalToPeer(QRVSignalReject));
    postRingingOver(&QRVCallManagerDelegate::onSendReject);
}

void QRVCallManager::willFireCancel(const Transition&) {
    // Without an id no invite has gone out.
    if (callInfo->sid != 0) send(*signalToPeer(QRVSignalCancel));
    postRingingOver(&QRVCallManagerDelegate::onSendCancel);
}

void QRVCallManager::willFireEnd(const Transition& transition) {
    const Signal end = signalToPeer(QRVSignalEnd);
    end->info = transition->userInfo;
    send(*end);
    postToDelegates([sid = callInfo->sid.load()](QRVCallManagerDelegate& delegate) { delegate.onCallEnd(sid, 0); });
}

void QRVCallManager::willFireInviteMember(const Transition& transition) {
    sendMemberOperation("invite", *transition->userInfo);
}

void QRVCallManager::willFireKickMember(const Transition& transition) {
    sendMemberOperation("kick", *transition->userInfo);
}

void QRVCallManager::sendMemberOperation(const char* operation, const Json& userInfo) {
    const Signal signal = QRVCallSignal::init(QRVSignalMemberOperation, kServer, callInfo->sid);
    if (userInfo.contains("callees")) {
        signal->info = std::make_shared<Json>(
            Json{{"op", operation}, {"opsrc", callInfo->me.load()}, {"members", userInfo.at("callees")}});
    }
    send(*signal);
}
