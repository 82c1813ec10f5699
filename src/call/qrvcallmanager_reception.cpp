#include <ravor/call/qrvcallmanager.h>

#include "call/signalpayload.h"
#include "call/signalrecord.h"
#include "utils/logformat.h"

namespace {

constexpr size_t kRememberedSignals = 200;

void traceSignal(const QRVCallSignal& signal) {
    // Every member of a multiparty call gets one of these every few seconds.
    if (signal.type == QRVSignalStateInfo) {
        QRV_LOG_ONE_IN(10, QRVLog::Trace,
                       "receive signal(1/10): %s from:%lld, to:%lld with session_id:%lld timestamp:%lld source:%d and "
                       "option:%s, info:%s, uuid:%s",
                       signal.typeString().c_str(), lld(signal.from), lld(signal.to), lld(signal.session_id),
                       lld(signal.timestamp), signal.source, payload::text(signal.optionValue()).c_str(),
                       payload::text(signal.infoValue()).c_str(), signal.uuid.c_str());
        return;
    }
    QRV_TRACE(
        "receive signal: %s from:%lld, to:%llu with session_id:%llu timestamp:%lld source:%d and option:%s, info:%s, "
        "uuid:%s",
        signal.typeString().c_str(), lld(signal.from), llu(signal.to), llu(signal.session_id), lld(signal.timestamp),
        signal.source, payload::text(signal.optionValue()).c_str(), payload::text(signal.infoValue()).c_str(),
        signal.uuid.c_str());
}

}  // namespace

void QRVCallManager::onReceivedSignalPacket(const QRVSignalPacket& packet) {
    if (!getVuder()) return;
    lastSignalServerTime = serverTimeMs();

    if (packet.category == QRVSignalPacket::kCallCategory) {
        const Signal signal = QRVCallSignal::signalFromPacket(packet);
        post([signal](QRVCallManager& self) { self.receiveCallSignal(signal); });
    } else if (packet.category == QRVSignalPacket::kCustomCategory) {
        receiveCustomSignal(*QRVCustomSignal::signalFromPacket(packet));
    } else {
        QRV_WARN("unknow signal category");
    }
}

void QRVCallManager::receiveCustomSignal(const QRVCustomSignal& signal) {
    if (const int64_t now = serverTimeMs(); signalrecord::hasExpired(signal, now)) {
        QRV_TRACE("signal ttl timeout, timestamp:%lld  ttl:%u  now:%lld. localtime:%lld", lld(signal.timestamp),
                  signal.ttl, lld(now), lld(currentTimeMs()));
        return;
    }
    notifyDelegates([&](QRVCallManagerDelegate& delegate) { delegate.onReceiveCustomSignal(signal); });
}

void QRVCallManager::receiveCallSignal(const Signal& signal) {
    if (!rememberSignal(signal->uuid)) {
        QRV_TRACE("duplicated signal:%s", signal->uuid.c_str());
        return;
    }
    traceSignal(*signal);
    if (const int64_t now = serverTimeMs(); signalrecord::hasExpired(*signal, now)) {
        QRV_TRACE("signal ttl timeout, timestamp:%lld  ttl:%u  now:%lld. localtime:%lld. local-server timediff:%lld",
                  lld(signal->timestamp), signal->ttl, lld(now), lld(currentTimeMs()),
                  lld(gDeltaOfTimestampWithServer));
        return;
    }
    dispatchSignal(signal);
}

bool QRVCallManager::rememberSignal(const std::string& uuid) {
    if (!recentSignalUuids.insert(uuid).second) return false;
    recentSignalUuidOrder.push_back(uuid);
    if (recentSignalUuidOrder.size() > kRememberedSignals) {
        recentSignalUuids.erase(recentSignalUuidOrder.front());
        recentSignalUuidOrder.pop_front();
    }
    return true;
}

void QRVCallManager::dispatchSignal(const Signal& signal) {
    switch (signal->type) {
        case QRVSignalInvite: return receiveCallInvite(signal);
        case QRVSignalSidCreated: return receiveCallSidCreated(signal);
        case QRVSignalRing: return receiveCallRing(signal);
        case QRVSignalServerRing: return receiveCallServerRing(signal);
        case QRVSignalAccept: return receiveCallAccept(signal);
        case QRVSignalReject: return receiveCallReject(signal);
        case QRVSignalCancel: return receiveCallCancel(signal);
        case QRVSignalEnd: return receiveCallEnd(signal);
        case QRVSignalBusy: return receiveCallBusy(signal);
        case QRVSignalMemberState: return receiveCallMemberState(signal);
        case QRVSignalStateInfo: return receiveCallStateInfo(signal);
        default:
            QRV_WARN("signal %d unprocessed from %lld, uuid=%s", signal->type, lld(signal->from), signal->uuid.c_str());
    }
}

void QRVCallManager::traceReceived(const char* type) const {
    QRV_TRACE("received %s signal me:%lld", type, lld(callInfo->me));
}

bool QRVCallManager::isOfThisCall(const QRVCallSignal& signal, const char* label) const {
    if (signal.session_id == callInfo->sid) return true;
    QRV_WARN("receive %s with err session_id:%lld current:%lld", label, lld(signal.session_id), lld(callInfo->sid));
    return false;
}

bool QRVCallManager::isFromPeerOfThisCall(const QRVCallSignal& signal, const char* label) const {
    if (!isOfThisCall(signal, label)) return false;
    // The id alone proves nothing: until the server has assigned one it is 0, which anybody can write.
    if (signal.from == callInfo->peer || signal.from == QRVSignalPacket::kServer) return true;
    QRV_WARN("receive %s from:%lld, who is not the peer:%lld", label, lld(signal.from), lld(callInfo->peer));
    return false;
}
