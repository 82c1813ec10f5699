#include <ravor/call/qrvcallmanager.h>

#include "call/callvocabulary.h"
#include "call/qrvcallsignal.h"
#include "utils/logformat.h"

namespace {

constexpr int64_t kServer = QRVSignalPacket::kServer;

const char* recordingOutputType(int kind) {
    switch (kind) {
        case 0: return "audio";
        case 1: return "video_sep";
        case 2: return "video_screen";
        default: return "";
    }
}

/// `receiver` is one user id, or nothing for every party.
template <typename... Receiver>
void sendFrame(const std::shared_ptr<QRVDataEngine>& engine, QRVDataFrameContext::Type type,
               const std::vector<uint8_t>& bytes, Receiver... receiver) {
    if (!engine) return;
    engine->sendData(shared_const_buffer(bytes.data(), bytes.size()), QRVDataFrameContext::ofType(type), receiver...);
}

}  // namespace

void QRVCallManager::postOperation(Task operation, Completion completion) {
    // Not through `post`: the host gets its completion even when the manager has been torn down meanwhile.
    auto task = [self = shared_from_this(), operation = std::move(operation), completion = std::move(completion)] {
        if (self->getVuder()) operation(*self);
        if (completion) completion(0);
    };
    QRVDispatch::sharedInst()->runOnQueue(requireQueue(), std::move(task));
}

void QRVCallManager::postInvite(Json userInfo, Completion completion) {
    auto invite = [userInfo = std::move(userInfo)](QRVCallManager& self) mutable {
        self.finishEndedCall();
        userInfo["relays"] = self.getVuder()->selectedUdpRelays();
        self.fire(callevent::kInvite, std::move(userInfo), "invite");
    };
    postOperation(std::move(invite), std::move(completion));
}

void QRVCallManager::postEvent(const std::string& event, Json userInfo, const char* label, Completion completion) {
    postOperation([=](QRVCallManager& self) { self.fire(event, userInfo, label); }, std::move(completion));
}

void QRVCallManager::traceAction(const char* action) const {
    QRV_TRACE("me:%lld action %s, sessionId: %lld", lld(callInfo->me), action, lld(callInfo->sid));
}

void QRVCallManager::callOneOne(int64_t callee, int media, Extra, Completion completion) {
    postInvite({{"to", callee}, {"media", media}}, std::move(completion));
}

void QRVCallManager::callMultiparty(std::vector<int64_t> callees, int media, Extra, Completion completion) {
    QRV_TRACE("me:%lld action call_multiparty, callee size: %zu", lld(callInfo->me), callees.size());
    postInvite({{"to", kServer}, {"callees", callees}, {"media", media}}, std::move(completion));
}

void QRVCallManager::joinMultiparty(int64_t sid, int media, Extra, Completion completion) {
    QRV_TRACE("me:%lld action join_multiparty, sessionId: %lld", lld(callInfo->me), lld(sid));
    postInvite({{"to", kServer}, {"sid", sid}, {"media", media}}, std::move(completion));
}

void QRVCallManager::inviteMultiparty(std::vector<int64_t> uids, int64_t sid, Completion completion) {
    QRV_TRACE("me:%lld action call_multiparty, callee size: %zu, sessionId: %lld", lld(callInfo->me), uids.size(),
              lld(sid));
    if (uids.empty()) return;
    postEvent(callevent::kInviteMember, {{"to", kServer}, {"sid", sid}, {"callees", uids}}, "invite members",
              std::move(completion));
}

void QRVCallManager::kickMultiparty(std::vector<int64_t> uids, int64_t sid, Completion completion) {
    QRV_TRACE("me:%lld action kick_multiparty, callee size: %zu, sessionId: %lld", lld(callInfo->me), uids.size(),
              lld(sid));
    if (uids.empty()) return;
    postEvent(callevent::kKickMember, {{"to", kServer}, {"sid", sid}, {"callees", uids}}, "kick members",
              std::move(completion));
}

void QRVCallManager::accept() {
    traceAction("accept");
    postEvent(callevent::kAccept, nullptr, "accept");
}

void QRVCallManager::reject() {
    traceAction("reject");
    postEvent(callevent::kReject, nullptr, "reject");
}

void QRVCallManager::cancel() {
    traceAction("cancel");
    postEvent(callevent::kCancel, nullptr, "cancel");
}

void QRVCallManager::hangup() {
    traceAction("hangup");
    post(&QRVCallManager::endCall);
}

void QRVCallManager::endCall() {
    if (isInState(callstate::kIdle)) {
        QRV_TRACE("Safely ignore hangup because we are already in idle state");
        return;
    }
    fire(callevent::kEnd, nullptr, "hangup");
}

void QRVCallManager::postHangupOfThisCall() {
    post([sid = callInfo->sid.load()](QRVCallManager& self) {
        if (self.callInfo->sid != sid) return;
        self.traceAction("hangup");
        self.endCall();
    });
}

void QRVCallManager::hangupAndCloseSession() {
    traceAction("hangup and close session");
    postEvent(callevent::kEnd, {{"closeSession", true}}, "hangup with close session");
}

void QRVCallManager::sendAppCommand(const std::vector<uint8_t>& bytes, int64_t receiver) {
    sendFrame(getDataEngine(), QRVDataFrameContext::AppCommand, bytes, receiver);
}

void QRVCallManager::sendAppCommand(const std::vector<uint8_t>& bytes) {
    sendFrame(getDataEngine(), QRVDataFrameContext::AppCommand, bytes);
}

void QRVCallManager::sendAppData(const std::vector<uint8_t>& bytes, int64_t receiver) {
    sendFrame(getDataEngine(), QRVDataFrameContext::AppData, bytes, receiver);
}

void QRVCallManager::sendAppData(const std::vector<uint8_t>& bytes) {
    sendFrame(getDataEngine(), QRVDataFrameContext::AppData, bytes);
}

void QRVCallManager::sendCustomSignal(QRVCustomSignal signal) {
    const auto packet = signal.packetOfCustomSignal();
    sendSignalPacket(shared_from_this(), packet);
    QRV_DETAIL("sending custom signal %s", packet->toString().c_str());
}

void QRVCallManager::requestRecord(int kind) {
    traceAction("request_record");
    const auto signal = QRVCallSignal::init(QRVSignalExtensionOp, kServer, callInfo->sid);
    signal->info = std::make_shared<Json>(
        Json{{"extname", "callrecorder"}, {"extargs", {{"outputtype", recordingOutputType(kind)}}}});
    send(*signal);
}
