#include <ravor/call/qrvcallmanager.h>

#include "call/callvocabulary.h"
#include "call/signalpayload.h"
#include "call/statemachine/qrvtransition.h"
#include "utils/logformat.h"

using payload::field;

namespace {

constexpr int64_t kServer = QRVSignalPacket::kServer;
constexpr int64_t kEarlyPictureRetryMs = 200;
/// An end may be stamped this much before the picture that goes with it.
constexpr int64_t kEndLeadMs = 60;
/// Members with such an id do not make a call connected.
constexpr char kSilentMemberPrefix[] = "804";

bool listsAUser(const nlohmann::json& picture) {
    for (const auto& member : field(picture, "states").items()) {
        if (!member.key().starts_with(kSilentMemberPrefix)) return true;
    }
    return false;
}

}  // namespace

bool QRVCallManager::isRinging() const {
    return isInState(callstate::kCalling) || isInState(callstate::kCalled);
}

bool QRVCallManager::isPictureOfThisCall(const QRVCallSignal& signal, const char* label) const {
    if (!isOfThisCall(signal, (std::string("call ") + label).c_str())) return false;
    if (signal.from == kServer) return true;
    QRV_WARN("receive incorrect %s signal from:%lld sid:%lld", label, lld(signal.from), lld(signal.session_id));
    return false;
}

void QRVCallManager::receiveCallMemberState(const Signal& signal) {
    traceReceived("member_state");
    if (!isPictureOfThisCall(*signal, "member state")) return;
    const Json& picture = signal->infoValue();
    const auto time = payload::pictureTime(picture);
    if (!time) return payload::warnMistyped(*signal);

    if (isRinging()) {
        QRV_TRACE("received early member state (before accept). delay processing. %s", signal->uuid.c_str());
        postDelayed(kEarlyPictureRetryMs, [signal](QRVCallManager& self) { self.receiveCallMemberState(signal); });
    } else if (*time != 0 && *time < callInfo->lastChangeTime) {
        QRV_TRACE("Ignore old memberstate %s :%lld. Last change time we got:%lld", payload::text(picture).c_str(),
                  lld(*time), lld(callInfo->lastChangeTime));
    } else {
        takePicture(picture, *time);
    }
}

void QRVCallManager::receiveCallStateInfo(const Signal& signal) {
    traceReceived("state_info");
    if (!isPictureOfThisCall(*signal, "state info")) return;
    if (isRinging()) {
        QRV_TRACE("received early state info (before accept). skip processing. %s", signal->uuid.c_str());
        return;
    }
    const Json& picture = signal->infoValue();
    const auto time = payload::pictureTime(picture);
    if (!time) return payload::warnMistyped(*signal);
    if (*time == 0 || *time == callInfo->lastChangeTime) return;

    // This answers a request, so it is the server's present view even when its time is the older one.
    if (picture.contains("states")) {
        QRV_TRACE("收到更新的 state info，用作memberState触发状态机");
        takePicture(picture, *time);
    } else {
        QRV_TRACE(
            "received state info without states but with diff lastChangeTime. we: %lld. server:%lld. send state info "
            "request again.",
            lld(callInfo->lastChangeTime), lld(*time));
        sendStateSync();
    }
}

void QRVCallManager::takePicture(const Json& picture, int64_t changeTime) {
    const bool taken = fire(callevent::kRecvMemberState, {{"info", picture}}, "recv member state");
    if (taken && changeTime != 0) callInfo->lastChangeTime = changeTime;
}

void QRVCallManager::sendStateSync() {
    const Signal request = QRVCallSignal::init(QRVSignalStateSync, kServer, callInfo->sid);
    request->info = std::make_shared<Json>(Json{{"lastChangeTime", callInfo->lastChangeTime.load()}});
    send(*request);
}

void QRVCallManager::willFireRecvMemberState(const Transition& transition) {
    if (callInfo->mode == QRVCallInfo::kOneToOne) {
        QRV_TRACE("1:1模式中，收到member state，切换到多方模式");
        callInfo->peer = kServer;
        setCallMode(QRVCallInfo::kMultiparty);
    }
    const Json& picture = transition->userInfo->at("info");
    callInfo->setMembers(std::make_shared<Json>(picture));
    if (hangUpIfRemoved(picture)) return;
    shareParticipants();
    announceMembers();
}

/// Stands in for a lost end signal. Only "left" counts: somebody who has just joined may be missing or still invited.
bool QRVCallManager::hangUpIfRemoved(const Json& picture) {
    const Json& ownEntry = field(field(picture, "states"), std::to_string(callInfo->me));
    if (!payload::hasState(ownEntry, payload::MemberState::Left)) return false;
    if (!isInState(callstate::kInCall)) {
        QRV_WARN("自己已经不在多方通话中，可能被踢出的信令没有收到. Needn't async hangup self: Not in call state.");
        return false;
    }
    QRV_WARN("自己已经不在多方通话中，可能被踢出的信令没有收到. Need async hangup self.");
    postHangupOfThisCall();
    return true;
}

void QRVCallManager::shareParticipants() {
    const auto participants = callInfo->activeParticipants();
    if (const auto audio = getAudioEngine()) audio->setActiveParticipants(participants);
    if (const auto video = getVideoEngine()) video->setActiveParticipants(participants);
    if (const auto session = transportSession.load()) session->setActiveParticipants(participants);
}

void QRVCallManager::announceMembers() {
    const int64_t sid = callInfo->sid;
    const auto picture = callInfo->getMembers();
    if (!firstMemberNotified && listsAUser(*picture)) {
        firstMemberNotified = true;
        postToDelegates([sid](auto& delegate) { delegate.onFirstMemberConnected(sid); });
    }
    postToDelegates([picture](auto& delegate) { delegate.onMemberStates(picture); });
    if (const auto joined = callInfo->newJoin(); !joined.empty()) {
        postToDelegates([=](auto& delegate) { delegate.onMembersJoin(joined.data(), joined.size(), sid); });
    }
    if (const auto left = callInfo->newLeave(); !left.empty()) {
        postToDelegates([=](auto& delegate) { delegate.onMembersLeave(left.data(), left.size(), sid); });
    }
}

void QRVCallManager::receiveCallEnd(const Signal& signal) {
    traceReceived("end");
    if (!isFromPeerOfThisCall(*signal, "call end")) return;
    if (!payload::reasonCode(signal->infoValue())) return payload::warnMistyped(*signal);
    if (callInfo->mode == QRVCallInfo::kMultiparty && !isEndOfOwnMembership(*signal)) return;
    fire(callevent::kRecvEnd, {{"info", signal->infoValue()}}, "recv call end");
}

/// A user who was removed and has joined again may still get the end of his earlier membership. In doubt, ask.
bool QRVCallManager::isEndOfOwnMembership(const QRVCallSignal& signal) {
    const Json& info = signal.infoValue();
    const auto index = info.contains("idx") ? payload::int32Of(info.at("idx")) : QRVCallInfo::kNoIndex;
    const int32_t ownIndex = callInfo->myIndex;
    if (!index) {
        payload::warnMistyped(signal);
    } else if (signal.timestamp < callInfo->lastChangeTime - kEndLeadMs) {
        QRV_WARN(
            "received a call:end in which timestamp %lld is older than we got last change: %lld, %s. Ignore it and try "
            "sync state",
            lld(signal.timestamp), lld(callInfo->lastChangeTime), payload::text(info).c_str());
        sendStateSync();
    } else if (*index >= 0 && ownIndex >= 0 && *index != ownIndex) {
        QRV_WARN("received a call:end in which kick idx %d != we got %d, %s. Ignore it and try sync state", *index,
                 ownIndex, payload::text(info).c_str());
        sendStateSync();
    } else {
        return true;
    }
    return false;
}

void QRVCallManager::willFireRecvEnd(const Transition& transition) {
    const int code = payload::reasonCode(transition->userInfo->at("info")).value_or(0);
    postToDelegates([sid = callInfo->sid.load(), code](QRVCallManagerDelegate& delegate) {
        delegate.onCallEnd(sid, code);
        delegate.onRingStateChanged(QRVRingStopped);
    });
}
