#include <ravor/call/qrvcallmanager.h>

#include "call/callvocabulary.h"
#include "call/signalpayload.h"
#include "call/statemachine/qrvtransition.h"
#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

using payload::field;
using payload::int32Of;

void QRVCallManager::receiveCallInvite(const Signal& signal) {
    traceReceived("invite");
    if (signal->session_id == 0) {
        QRV_WARN("receive invite signal with session_id == 0");
        return;
    }
    if (signal->session_id == callInfo->sid) {
        QRV_TRACE("repeated invite signal");
        return;
    }
    if (!signal->infoValue().contains("relays")) {
        QRV_WARN("receive invite signal without relays");
        return;
    }
    const auto userInfo = payload::inviteUserInfo(*signal);
    if (!userInfo) return payload::warnMistyped(*signal);

    finishEndedCall();
    if (!fire(callevent::kRecvInvite, *userInfo, "recv invite")) {
        send(*QRVCallSignal::init(QRVSignalBusy, signal->from, signal->session_id));
    }
}

void QRVCallManager::willFireRecvInvite(const Transition& transition) {
    const Json& userInfo = *transition->userInfo;
    const auto peer = userInfo.at("from").get<int64_t>();
    const auto sid = userInfo.at("sid").get<int64_t>();
    const Json& option = field(userInfo, "option");
    const int32_t media = int32Of(field(option, "media")).value_or(0);

    beginCall(peer, sid, userInfo, /*speaker=*/1);
    lowerNetToPeers(option);
    callInfo->media = media;
    postToDelegates([=](QRVCallManagerDelegate& delegate) {
        delegate.onRingStateChanged(QRVRingIncoming);
        delegate.onReceiveInvite(sid, peer, media, "notificationTitle");
    });
}

void QRVCallManager::didFireRecvInvite(const Transition&) {
    const Signal ring = signalToPeer(QRVSignalRing);
    ring->option = std::make_shared<Json>(Json{{"net", getVuder()->networkState->reachabilityStatus()}});
    send(*ring);
}

/// A call is only as good as the poorer of its two networks.
void QRVCallManager::lowerNetToPeers(const Json& option) {
    const int32_t net = int32Of(field(option, "net")).value_or(0);
    if (net > 0 && net < callInfo->net) callInfo->net = net;
}

void QRVCallManager::receiveCallSidCreated(const Signal& signal) {
    traceReceived("sid_created");
    if (signal->from != QRVSignalPacket::kServer || signal->session_id == 0) {
        QRV_WARN("receive incorrect sid created signal from:%lld sid:%lld", lld(signal->from), lld(signal->session_id));
        return;
    }
    fire(callevent::kRecvSidCreated, {{"from", signal->from}, {"sid", signal->session_id}}, "recv sid");
}

void QRVCallManager::willFireRecvSidCreated(const Transition& transition) {
    const auto sid = transition->userInfo->at("sid").get<int64_t>();
    if (callInfo->sid != 0) {
        QRV_WARN("receive sid %lld when sid %lld exsited", lld(sid), lld(callInfo->sid));
        return;
    }
    callInfo->sid = sid;
    callQuality->setSessionId(sid);
    post([sid](QRVCallManager& self) {
        // The host's cancel may be ahead of this task in the queue.
        if (self.callInfo->sid == sid) self.sendInviteAfterSidCreated();
    });
    postToDelegates([sid, me = callInfo->me.load()](auto& delegate) { delegate.onCallStarted(sid, me); });
}

void QRVCallManager::sendInviteAfterSidCreated() {
    if (const auto callees = callInfo->callees.load(); !callees.empty()) {
        send(*inviteSignal({{"op", "invite"}, {"opsrc", callInfo->me.load()}, {"members", callees}}));
    } else if (!callInfo->relays.load().empty()) {
        send(*inviteSignal({}));
    } else {
        QRV_WARN("relays == nil while call invite");
    }
}

void QRVCallManager::receiveCallRing(const Signal& signal) {
    traceReceived("ring");
    if (!isFromPeerOfThisCall(*signal, "call ring")) return;
    const auto userInfo = payload::ringUserInfo(*signal);
    if (!userInfo) return payload::warnMistyped(*signal);
    fire(callevent::kRecvRing, *userInfo, "recv call ring");
}

void QRVCallManager::willFireRecvRing(const Transition& transition) {
    lowerNetToPeers(field(*transition->userInfo, "option"));
}

void QRVCallManager::receiveCallServerRing(const Signal& signal) {
    traceReceived("server_ring");
    if (!isOfThisCall(*signal, "server ring")) return;
    fire(callevent::kRecvServerRing, {{"from", signal->from}}, "recv server ring");
}

void QRVCallManager::receiveCallAccept(const Signal& signal) {
    traceReceived("accept");
    if (!isFromPeerOfThisCall(*signal, "call accept")) return;
    const auto userInfo = payload::acceptUserInfo(*signal);
    if (!userInfo) return payload::warnMistyped(*signal);
    fire(callevent::kRecvAccept, *userInfo, "callaccept");
}

void QRVCallManager::willFireRecvAccept(const Transition& transition) {
    const Json& userInfo = *transition->userInfo;
    callInfo->relays = userInfo.value("relays", callInfo->relays.load());
    callInfo->media = userInfo.value("media", callInfo->media.load());
    postRingingOver(&QRVCallManagerDelegate::onReceiveAccept);
}

void QRVCallManager::didFireRecvAccept(const Transition&) {
    postToDelegates([sid = callInfo->sid.load()](auto& delegate) { delegate.onCallConnected(sid); });
}

void QRVCallManager::receiveCallReject(const Signal& signal) {
    traceReceived("reject");
    if (!isFromPeerOfThisCall(*signal, "call reject")) return;
    if (!payload::reasonCode(signal->infoValue())) return payload::warnMistyped(*signal);
    fire(callevent::kRecvReject, {{"from", signal->from}, {"info", signal->infoValue()}}, "recv call reject");
}

void QRVCallManager::willFireRecvReject(const Transition& transition) {
    const int code = payload::reasonCode(transition->userInfo->at("info")).value_or(0);
    postToDelegates([sid = callInfo->sid.load(), peer = callInfo->peer.load(), code](auto& delegate) {
        delegate.onReceiveReject(sid, peer, code);
    });
}

void QRVCallManager::receiveCallCancel(const Signal& signal) {
    traceReceived("cancel");
    if (!isFromPeerOfThisCall(*signal, "call cancel")) return;
    fire(callevent::kRecvCancel, {{"from", signal->from}}, "recv call cancel");
}

void QRVCallManager::willFireRecvCancel(const Transition&) {
    postWithPeer(&QRVCallManagerDelegate::onReceiveCancel);
}

void QRVCallManager::receiveCallBusy(const Signal& signal) {
    traceReceived("busy");
    if (!isFromPeerOfThisCall(*signal, "call busy")) return;
    fire(callevent::kRecvBusy, nullptr, "recv call busy");
}

void QRVCallManager::willFireRecvBusy(const Transition&) {
    postWithPeer(&QRVCallManagerDelegate::onReceiveBusy);
}
