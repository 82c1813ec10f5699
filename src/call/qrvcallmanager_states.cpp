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

}  // namespace

struct QRVCallManager::EventRule {
    const char* name;
    std::vector<const char*> from;
    const char* to;
    Handler willFire = nullptr;
    Handler didFire = nullptr;
    /// A did-fire handler that has nothing to do, and so holds nothing either.
    bool doesNothing = false;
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
        {kRecvCancel,           {kInCall, kCalled},           kIdle,    &M::willFireRecvCancel,      nullptr, true},
        {kRecvBusy,             {kCalling},                   kIdle,    &M::willFireRecvBusy,        nullptr, true},
        {kRecvEnd,              {kCalling, kCalled, kInCall}, kIdle,    &M::willFireRecvEnd,         nullptr, true},
        {kRecvMemberState,      {kCalled, kCalling, kInCall}, kStays,   &M::willFireRecvMemberState},
        {kTimeoutCalling,       {kCalling},                   kIdle,    &M::willFireTimeoutCalling},
        {kTimeoutCalled,        {kCalled},                    kIdle,    &M::willFireTimeoutCalled},
        {kCallkitActiveAudio,   {kCalling, kCalled, kInCall}, kStays},
        {kCallkitDeactiveAudio, {kCalling, kIdle, kInCall},   kStays},
    };
    // clang-format on
}

void QRVCallManager::setupStateMachine() {
    // The handlers keep the manager alive for as long as its machine exists, so that a firing that outlasts the
    // host's last reference still has a manager to work on. `destory` lets go of the machine, which ends the cycle.
    const std::shared_ptr<QRVCallManager> self = shared_from_this();
    const auto machine = QRVStateMachine::init();
    stateMachine = machine;
    callInfo = std::make_shared<QRVCallInfo>();

    const auto holding = [self](Handler handler) {
        return [self, handler](const auto&, const Transition& transition) { (self.get()->*handler)(transition); };
    };
    for (const char* name : {kIdle, kCalling, kCalled, kInCall}) machine->addState(QRVState::stateWithName(name));
    const auto idle = machine->stateNamed(kIdle);
    const auto calling = machine->stateNamed(kCalling);
    const auto called = machine->stateNamed(kCalled);
    const auto inCall = machine->stateNamed(kInCall);

    // Idle's will-enter handler keeps nothing alive: it has only the manager's plain pointer. That is enough, since it
    // runs only inside the machine, at the activation below (before Idle's did-enter) and on every return to Idle, and
    // while the machine exists its other handlers hold the manager.
    idle->willEnterStateBlock = [this](const auto&, const Transition& transition) { willEnterIdle(transition); };
    idle->didEnterStateBlock = holding(&QRVCallManager::didEnterIdle);
    calling->didEnterStateBlock = holding(&QRVCallManager::didEnterCalling);
    calling->willExitStateBlock = [self, inCall](const auto&, const Transition& transition) {
        self->willExitCalling(transition->destinationState() == inCall);
    };
    called->didEnterStateBlock = holding(&QRVCallManager::didEnterCalled);
    called->willExitStateBlock = [self, inCall](const auto&, const Transition& transition) {
        self->willExitCalled(transition->destinationState() == inCall);
    };
    inCall->willEnterStateBlock = holding(&QRVCallManager::willEnterInCall);
    inCall->willExitStateBlock = holding(&QRVCallManager::willExitInCall);

    for (const EventRule& rule : eventRules()) {
        QRVStateMap sources;
        for (const char* name : rule.from) sources.emplace(name, machine->stateNamed(name));
        const auto event =
            QRVEvent::eventWithName(rule.name, sources, rule.to ? machine->stateNamed(rule.to) : nullptr);
        if (rule.willFire) {
            event->willFireEventBlock = [self, handler = rule.willFire](const auto&, const Transition& transition) {
                self->traceWillFire(transition);
                (self.get()->*handler)(transition);
            };
        }
        if (rule.didFire) event->didFireEventBlock = holding(rule.didFire);
        if (rule.doesNothing) event->didFireEventBlock = [](const auto&, const Transition&) {};
        machine->addEvent(event);
    }

    machine->setDidChangeStateBlock([](const Transition& transition) { didChangeState(transition); });
    machine->setInitialState(idle);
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

void QRVCallManager::willExitCalling(bool answered) {
    QRV_TRACE("Will exit Calling state.");
    if (answered) return;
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

void QRVCallManager::willExitCalled(bool answered) {
    QRV_TRACE("Will exit called state.");
    if (!answered) stopRingingPreview();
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
