#include <ravor/call/qrvcallmanager.h>
#include <vuder/clock.h>

#include "call/callvocabulary.h"
#include "call/qrvcallsignal.h"
#include "call/statemachine/qrvstatemachine.h"
#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

namespace {

constexpr int64_t kCallingTimeoutMs = 30'000;
/// A multiparty call is answered by the server, not by a person.
constexpr int64_t kMultipartyCallingTimeoutMs = 10'000;
/// Just short of the caller's, so that he hears a reject rather than nothing.
constexpr int64_t kCalledTimeoutMs = 29'000;

constexpr char kStatusTimer[] = "callStatusChangeTimer";
constexpr int64_t kStatusPeriodMs = 1'000;

constexpr char kKeepAliveTimer[] = "keepAlivedStateTimer";
constexpr int64_t kFirstKeepAliveMs = 1'000;
constexpr int64_t kKeepAliveCheckMs = 3'000;
constexpr int64_t kKeepAlivePeriodMs = 5'000;
/// After this much silence an answer has been missed, and the request goes out twice.
constexpr int64_t kMissedSyncMs = 7'500;

constexpr char kSilenceTimer[] = "incallTimeoutTimer";
constexpr int64_t kSilenceCheckPeriodMs = 10'000;
constexpr int64_t kLongestSilenceMs = 60'000;

struct Resend {
    const char* timer;
    int seconds;
};
constexpr Resend kResends[] = {{"retrySendInviteTimer1", 3}, {"retrySendInviteTimer2", 7}};

QRVCallStatus::Reachability reachabilityOf(const QRVTransportSession& session) {
    const auto metrix = session.metrix.load();
    if (metrix && metrix->noReceivedOver3s()) return QRVCallStatus::NothingReceived;
    if (metrix && metrix->noReceivedWarning()) return QRVCallStatus::ReceiveWarning;
    return session.networkReachable() ? QRVCallStatus::Reachable : QRVCallStatus::Unreachable;
}

QRVCallStatus sampleStatus(const QRVTransportSession& session, const std::shared_ptr<QRVAudioEngine>& audio) {
    return {
        .trafficIn = session.trafficIn(),
        .trafficOut = session.trafficOut(),
        .bandwidthDown = session.bandwidthDown(),
        .bandwidthUp = session.bandwidthUp(),
        .avgRTT = session.avgRTT(),
        .repairRate = session.repairRate(),
        .audioQuality = audio ? audio->getAudioQuality() : 0,
        .reserved0 = 0,
        .reserved1 = 1,
        .jitterCount = session.jitterCount(),
        .lossRateDown = session.lossRateDown(),
        .lossRateUp = session.lossRateUp(),
        .jitterBufferLoss = audio ? audio->getJitterBuffersAverageLossRateIns() : 0,
        .networkReachable = reachabilityOf(session),
    };
}

/// A session says 0 until it has timed a round trip, and a timed one is at least 1 ms: a 0 in the report would pass
/// for a fast link.
int measuredRtt(int ms) {
    return ms > 0 ? ms : static_cast<int>(QRVPublicIndicator::kNoValue);
}

}  // namespace

void QRVCallManager::armTimer(const std::string& name, int64_t delayMs, Task task) {
    auto whenDue = [self = shared_from_this(), task = std::move(task)] { task(*self); };
    timers[name] = QRVDispatch::sharedInst()->scheduleOnQueue(requireQueue(), std::move(whenDue), delayMs);
}

void QRVCallManager::cancelTimers() {
    for (const auto& [name, timer] : timers) {
        const size_t canceled = timer->cancel();
        QRV_TRACE("Canceled timer: %s, canceled size: %zu", name.c_str(), canceled);
    }
    timers.clear();
}

/// Only the end of a call cancels timers, so one may fall due when the call has moved on.
bool QRVCallManager::taskGoesOn(const std::string& state, const char* task) {
    if (isInState(state)) return true;
    QRV_TRACE("current state is %s, stop schedule `%s` task.", getCurrentState().c_str(), task);
    return false;
}

void QRVCallManager::armCallingTimeout() {
    const bool multiparty = callInfo->mode == QRVCallInfo::kMultiparty;
    armTimer("callingTimeoutTimer", multiparty ? kMultipartyCallingTimeoutMs : kCallingTimeoutMs,
             &QRVCallManager::callingTimeout);
}

void QRVCallManager::callingTimeout() {
    if (!taskGoesOn(callstate::kCalling, "callingTimeout")) return;
    QRV_TRACE("calling timeout.");
    fire(callevent::kTimeoutCalling, nullptr, "calling timeout");
}

void QRVCallManager::willFireTimeoutCalling(const Transition&) {
    send(*signalToPeer(QRVSignalCancel));
    postWithPeer(&QRVCallManagerDelegate::onCallingTimeout);
}

void QRVCallManager::armCalledTimeout() {
    armTimer("calledTimeoutTimer", kCalledTimeoutMs, &QRVCallManager::calledTimeout);
}

void QRVCallManager::calledTimeout() {
    if (!taskGoesOn(callstate::kCalled, "calledTimeout")) return;
    QRV_TRACE("called timeout.");
    fire(callevent::kTimeoutCalled, nullptr, "called timeout");
}

void QRVCallManager::willFireTimeoutCalled(const Transition&) {
    send(*signalToPeer(QRVSignalReject));
    postWithPeer(&QRVCallManagerDelegate::onCalledTimeout);
}

/// The repeats keep the signal's uuid, by which a receiver that has it already knows them.
void QRVCallManager::armInviteResends(const Signal& signal) {
    for (const Resend& resend : kResends) {
        armTimer(resend.timer, resend.seconds * int64_t{1000}, [signal, resend](QRVCallManager& self) {
            if (!self.isInState(callstate::kCalling) || signal->session_id != self.callInfo->sid) return;
            QRV_TRACE("resend singal in calling state after %d seconds", resend.seconds);
            self.send(*signal);
        });
    }
}

void QRVCallManager::armInCallTimers() {
    armTimer(kStatusTimer, kStatusPeriodMs, &QRVCallManager::callStatusChange);
    armTimer(kKeepAliveTimer, kFirstKeepAliveMs, &QRVCallManager::keepAlivedState);
    armTimer(kSilenceTimer, kSilenceCheckPeriodMs, &QRVCallManager::incallTimeout);

    QRV_TRACE("Adding temp keepalive check.");
    postDelayed(kKeepAliveCheckMs, [firstRun = std::weak_ptr(timers[kKeepAliveTimer])](QRVCallManager& self) {
        self.checkKeepAliveStarted(firstRun);
    });
}

void QRVCallManager::callStatusChange() {
    if (!taskGoesOn(callstate::kInCall, "callStatusChange")) return;
    QRV_LOG_ONE_IN(5, QRVLog::Trace, "(1/5) check call status.");
    const auto session = sessionOrLog();
    if (!session) return;

    const auto status = std::make_shared<QRVCallStatus>(sampleStatus(*session, getAudioEngine()));
    getVuder()->signalService->reportLossRateUp(status->lossRateUp);
    callQuality->reportNetworkQuality(session->bandwidthUp() / 1024, session->bandwidthDown() / 1024,
                                      measuredRtt(session->avgRTT()), measuredRtt(session->avgRTTDown()),
                                      session->lossRateUp(), session->lossRateDown());
    // Armed first, so that neither a slow delegate nor one that throws upsets the rhythm.
    armTimer(kStatusTimer, kStatusPeriodMs, &QRVCallManager::callStatusChange);
    notifyDelegates([&](QRVCallManagerDelegate& delegate) { delegate.onCallStatus(status); });
}

void QRVCallManager::keepAlivedState() {
    if (!taskGoesOn(callstate::kInCall, "keepAlivedState")) return;
    QRV_TRACE("keep alive state. mode:%d, change time:%lld", callInfo->mode.load(), lld(callInfo->lastChangeTime));
    if (callInfo->mode == QRVCallInfo::kMultiparty) {
        sendStateSync();
        if (serverTimeMs() - lastSignalServerTime > kMissedSyncMs) sendStateSync();
    }
    armTimer(kKeepAliveTimer, kKeepAlivePeriodMs, &QRVCallManager::keepAlivedState);
}

/// Each keep-alive run arms the next, so a call whose first run is lost would never ask for a missed picture.
void QRVCallManager::checkKeepAliveStarted(const std::weak_ptr<QRVTimer>& firstRun) {
    const auto first = firstRun.lock();
    const auto armed = timers.find(kKeepAliveTimer);
    if (!first) {
        QRV_TRACE("temp keepalive check: already fired. PASS.");
    } else if (armed == timers.end() && isInState(callstate::kIdle)) {
        QRV_TRACE("temp keepalive check: NOT fired but in IDLE. PASS.");
    } else if (armed == timers.end()) {
        QRV_WARN("temp keepalive check: NOT fired and cannot find this timer.");
        keepAlivedState();
    } else if (armed->second == first) {
        QRV_WARN("temp keepalive check: NOT fired. fire it forcely.");
        // Or it would start a second chain of runs, of which the end of the call cancels only one.
        first->cancel();
        keepAlivedState();
    } else {
        QRV_TRACE("temp keepalive check: Already fired (but origin tmr valid). PASS.");
    }
}

void QRVCallManager::incallTimeout() {
    if (!taskGoesOn(callstate::kInCall, "incallTimeout")) return;
    QRV_TRACE("incall timeout check for too long to read any data in session");
    // A one-to-one call exchanges no signals while it runs; the server ends it when a party is gone.
    const bool watched = callInfo->activeParticipants() && callInfo->mode == QRVCallInfo::kMultiparty;
    if (watched && hangUpIfSilent()) return;
    armTimer(kSilenceTimer, kSilenceCheckPeriodMs, &QRVCallManager::incallTimeout);
}

bool QRVCallManager::hangUpIfSilent() {
    // Signed, since a packet may arrive after `now` has been read.
    const int64_t now = serverTimeMs();
    const auto session = transportSession.load();
    const int64_t lastMedia = session ? static_cast<int64_t>(session->lastReceiveTimestamp()) : 0;
    const int64_t lastSignal = lastSignalServerTime;
    const bool mediaSilent = !session || now - lastMedia > kLongestSilenceMs;
    const bool signalsSilent = now - lastSignal > kLongestSilenceMs;
    if (!mediaSilent && !signalsSilent) return false;

    QRV_WARN("60秒没有收到信令同步，超时挂断. curr:%lld, last recv:%lld. trans-recv:%lld", lld(now), lld(lastSignal),
             lld(lastMedia));
    postHangupOfThisCall();
    if (signalsSilent) post([](QRVCallManager& self) { self.getVuder()->signalService->notifySignalSilence(); });
    return true;
}
