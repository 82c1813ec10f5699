#include <ravor/call/qrvcallmanager.h>

#include "call/callvocabulary.h"
#include "call/signalpayload.h"
#include "call/statemachine/qrvstatemachine.h"
#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

using namespace callstate;
using namespace callevent;

namespace {

using Handler = void (QRVCallManager::*)(const std::shared_ptr<QRVTransition>&);

constexpr const char* kStays = nullptr;

bool connects(const QRVTransition& transition) {
    return transition.event->destinationName() == kInCall;
}

}  // namespace

struct QRVCallManager::EventRule {
    const char* name;
    std::vector<const char*> from;
    const char* to;
    Handler willFire = nullptr;
    Handler didFire = nullptr;
};

std::vector<QRVCallManager::EventRule> QRVCallManager::eventRules() {
    using M = QRVCallManager;
    // clang-format off
    return {
        // event                from                          to        will fire                    did fire
        {kInvite,               {kIdle},                      kCalling, &M::willFireInvite,          &M::didFireInvite},
        {kAccept,               {kCalled},                    kInCall,  &M::willFireAccept},
        {kReject,               {kCalled},                    kIdle,    &M::willFireReject},
        {kCancel,               {kCalling},                   kIdle,    &M::willFireCancel},
        {kEnd,                  {kInCall, kCalling, kCalled}, kIdle,    &M::willFireEnd},
        {kInviteMember,         {kInCall},                    kStays,   &M::willFireInviteMember},
        {kKickMember,           {kInCall},                    kStays,   &M::willFireKickMember},
        {kRecvInvite,           {kIdle},                      kCalled,  &M::willFireRecvInvite,      &M::didFireRecvInvite},
        {kRecvSidCreated,       {kCalling},                   kStays,   &M::willFireRecvSidCreated},
        {kRecvRing,             {kCalling},                   kStays,   &M::willFireRecvRing},
        {kRecvServerRing,       {kCalling},                   kStays},
        {kRecvAccept,           {kCalling},                   kInCall,  &M::willFireRecvAccept,      &M::didFireRecvAccept},
        {kRecvReject,           {kCalling},                   kIdle,    &M::willFireRecvReject},
        {kRecvCancel,           {kInCall, kCalled},           kIdle,    &M::willFireRecvCancel,      &M::didFireRecvCancel},
        {kRecvBusy,             {kCalling},                   kIdle,    &M::willFireRecvBusy,        &M::didFireRecvBusy},
        {kRecvEnd,              {kCalling, kCalled, kInCall}, kIdle,    &M::willFireRecvEnd,         &M::didFireRecvEnd},
        {kRecvMemberState,      {kCalled, kCalling, kInCall}, kStays,   &M::willFireRecvMemberState},
        {kTimeoutCalling,       {kCalling},                   kIdle,    &M::willFireTimeoutCalling},
        {kTimeoutCalled,        {kCalled},                    kIdle,    &M::willFireTimeoutCalled},
        {kCallkitActiveAudio,   {kCalling, kCalled, kInCall}, kStays},
        {kCallkitDeactiveAudio, {kCalling, kIdle, kInCall},   kStays},
    };
    // clang-format on
}

void QRVCallManager::setupStateMachine() {
    const auto machine = QRVStateMachine::init();
    stateMachine = machine;
    callInfo = std::make_shared<QRVCallInfo>();

    // The manager owns the machine and is the only one to fire it, so the handlers need not keep it alive.
    const auto calling = [this](Handler handler) {
        return [this, handler](const auto&, const Transition& transition) { (this->*handler)(transition); };
    };
    const auto addState = [&](const char* name, Handler willEnter, Handler didEnter, Handler willExit) {
        const auto state = QRVState::stateWithName(name);
        if (willEnter) state->willEnterStateBlock = calling(willEnter);
        if (didEnter) state->didEnterStateBlock = calling(didEnter);
        if (willExit) state->willExitStateBlock = calling(willExit);
        machine->addState(state);
    };
    addState(kIdle, &QRVCallManager::willEnterIdle, &QRVCallManager::didEnterIdle, nullptr);
    addState(kCalling, nullptr, &QRVCallManager::didEnterCalling, &QRVCallManager::willExitCalling);
    addState(kCalled, nullptr, &QRVCallManager::didEnterCalled, &QRVCallManager::willExitCalled);
    addState(kInCall, &QRVCallManager::willEnterInCall, nullptr, &QRVCallManager::willExitInCall);

    for (const EventRule& rule : eventRules()) {
        QRVStateMap sources;
        for (const char* name : rule.from) sources.emplace(name, machine->stateNamed(name));
        const auto event =
            QRVEvent::eventWithName(rule.name, sources, rule.to ? machine->stateNamed(rule.to) : nullptr);
        if (rule.willFire) {
            event->willFireEventBlock = [this, handler = rule.willFire](const auto&, const Transition& transition) {
                traceWillFire(transition);
                (this->*handler)(transition);
            };
        }
        if (rule.didFire) event->didFireEventBlock = calling(rule.didFire);
        machine->addEvent(event);
    }

    machine->setDidChangeStateBlock([this](const Transition& transition) { didChangeState(transition); });
    machine->setInitialState(machine->stateNamed(kIdle));
    machine->activate();
}

bool QRVCallManager::fire(const std::string& event, Json userInfo, const char* label) {
    constexpr int kNoError = 0;
    const auto shared = std::make_shared<Json>(std::move(userInfo));
    if (stateMachine.load()->fireEventNamed(event, shared, kNoError)) return true;
    QRV_WARN("fire event %s err:%d, msg: %s, reason: %s", label, kNoError, shared->value("msg", "").c_str(),
             shared->value("reason", "").c_str());
    return false;
}

void QRVCallManager::traceWillFire(const Transition& transition) const {
    QRV_TRACE("%lld :%lld will fire %s event.", lld(callInfo->me), lld(callInfo->sid), transition->event->name.c_str());
}

/// Without one there is no user whose calls the log follows. Building the manager enters Idle too, and says so.
bool QRVCallManager::hasLoginManager() const {
    const auto transport = getVuder();
    return transport && transport->loginManager;
}

void QRVCallManager::willEnterIdle(const Transition&) {
    if (hasLoginManager()) QRV_TRACE("Will enter Idle state.");
}

void QRVCallManager::didEnterIdle(const Transition&) {
    if (hasLoginManager()) QRV_TRACE("Did enter Idle state.");
    callInfo->reset();
    // Every call has armed a timer.
    if (timers.empty()) return;

    cancelTimers();
    getVuder()->signalService->notifyCallIdle();
    reportPending = true;
    post(&QRVCallManager::finishEndedCall);
}

void QRVCallManager::didEnterCalling(const Transition&) {
    closeAtExit();
    beginCallReport();
    QRV_TRACE("Did enter Calling state.");
    QRV_TRACE("enter calling state, sid: %lld", lld(callInfo->sid));
    if (callInfo->media == QRVCallInfo::kVideoMedia) {
        startDevicePreparation();
        if (const auto video = getVideoEngine()) video->delegate = shared_from_this();
    }
    armCallingTimeout();
}

void QRVCallManager::willExitCalling(const Transition& transition) {
    QRV_TRACE("Will exit Calling state.");
    if (connects(*transition)) return;
    stopRingingPreview();
    if (const auto video = getVideoEngine()) video->delegate = nullptr;
}

void QRVCallManager::didEnterCalled(const Transition&) {
    closeAtExit();
    beginCallReport();
    QRV_TRACE("Did enter called state.");
    if (callInfo->media == QRVCallInfo::kVideoMedia) startDevicePreparation();
    armCalledTimeout();
}

void QRVCallManager::willExitCalled(const Transition& transition) {
    QRV_TRACE("Will exit called state.");
    if (!connects(*transition)) stopRingingPreview();
}

void QRVCallManager::beginCallReport() {
    const auto transport = getVuder();
    const std::string country = transport->loginManager ? transport->loginManager->currentAccount().countryCode : "";
    callQuality->setJoinStartTime();
    callQuality->setCallCondition(transport->appID(), country, callInfo->sid, callInfo->me, callInfo->net);
}

/// Opening a camera can take seconds, which signalling must not wait for.
void QRVCallManager::startDevicePreparation() {
    auto* dispatch = QRVDispatch::sharedInst();
    dispatch->runOnQueue(dispatch->createQueue(), [self = shared_from_this(), endedBefore = endedCalls] {
        std::lock_guard lock(self->preparationMutex);
        if (self->endedCalls != endedBefore) return;
        bool microphone = false;
        bool speaker = false;
        bool camera = false;
        self->prepareDevices(&microphone, &speaker, &camera, false);
    });
}

void QRVCallManager::abandonDevicePreparation() {
    std::lock_guard lock(preparationMutex);
    ++endedCalls;
}

void QRVCallManager::stopRingingPreview() {
    abandonDevicePreparation();
    if (const auto video = getVideoEngine()) video->Stop();
}
