#include <ravor/call/qrvcallmanager.h>
#include <vuder/signalpacket.h>

#include <chrono>
#include <future>

#include "call/callvocabulary.h"
#include "call/statemachine/qrvstatemachine.h"
#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

namespace {

constexpr uint16_t kSignalCategories[] = {QRVSignalPacket::kCallCategory, QRVSignalPacket::kCustomCategory};

/// A delegate on the queue may be waiting for the very thread that closes. The work is then done once it lets go.
constexpr std::chrono::seconds kLongestWaitForQueue{10};

}  // namespace

std::shared_ptr<QRVCallManager> QRVCallManager::createWithVuder(std::shared_ptr<QRVVuder> vuder,
                                                                std::shared_ptr<QRVAudioEngine> audioEngine,
                                                                std::shared_ptr<QRVVideoEngine> videoEngine,
                                                                std::shared_ptr<QRVDataEngine> dataEngine) {
    std::shared_ptr<QRVCallManager> manager(
        new QRVCallManager(audioEngine, videoEngine, std::move(dataEngine), std::move(vuder)));
    if (videoEngine) videoEngine->setAudioEngine(audioEngine);
    manager->setupStateMachine();
    if (videoEngine) videoEngine->setNetQuality(manager->callQuality);
    if (audioEngine) audioEngine->setNetQuality(manager->callQuality);
    return manager;
}

QRVCallManager::QRVCallManager(std::shared_ptr<QRVAudioEngine> audio, std::shared_ptr<QRVVideoEngine> video,
                               std::shared_ptr<QRVDataEngine> data, std::shared_ptr<QRVVuder> transport)
    : vuder(std::move(transport)),
      callQuality(std::make_shared<QRVCallQuality>()),
      audioEngine(std::move(audio)),
      videoEngine(std::move(video)),
      dataEngine(std::move(data)) {}

QRVCallManager::~QRVCallManager() = default;

void QRVCallManager::registerSignalHandler() {
    const auto transport = getVuder();
    if (!transport) return;
    // The queue comes first, since a packet may arrive as soon as the service has started.
    if (!queue.load()) queue = QRVDispatch::sharedInst()->createQueue();
    for (const uint16_t category : kSignalCategories) {
        transport->signalService->registerHandler(shared_from_this(), category);
    }
    transport->signalService->start();
}

QRVDispatch::Queue QRVCallManager::requireQueue() const {
    if (auto existing = queue.load()) return existing;
    throw "Call registerSignalHandler before any other function! (Or maybe you need call QRVit::registerWithOption if you use QRVit only)";
}

void QRVCallManager::post(Task task) {
    QRVDispatch::sharedInst()->runOnQueue(requireQueue(), [self = shared_from_this(), task = std::move(task)] {
        if (self->getVuder()) task(*self);
    });
}

void QRVCallManager::postDelayed(int64_t delayMs, Task task) {
    auto whenDue = [weak = weak_from_this(), task = std::move(task)] {
        if (const auto self = weak.lock(); self && self->getVuder()) task(*self);
    };
    QRVDispatch::sharedInst()->scheduleOnQueue(requireQueue(), std::move(whenDue), delayMs);
}

void QRVCallManager::postAndWait(Task task) {
    auto* dispatch = QRVDispatch::sharedInst();
    const auto ownQueue = queue.load();
    // A facade in a static variable may be destroyed after the queues have stopped.
    if (!ownQueue || dispatch->isShutDown()) return task(*this);

    post(std::move(task));
    if (dispatch->isOnQueue(ownQueue)) return;
    const auto done = std::make_shared<std::promise<void>>();
    const auto waiter = done->get_future();
    dispatch->runOnQueue(ownQueue, [done] { done->set_value(); });
    if (waiter.wait_for(kLongestWaitForQueue) == std::future_status::timeout) {
        QRV_WARN("The call manager's queue is held up; it will finish closing later.");
    }
}

std::string QRVCallManager::getCurrentState() {
    const auto machine = stateMachine.load();
    return machine ? machine->currentState()->name : std::string();
}

bool QRVCallManager::isInState(const std::string& name) const {
    const auto machine = stateMachine.load();
    return machine && machine->isInState(name);
}

void QRVCallManager::close() {
    if (getVuder()) postAndWait(&QRVCallManager::closeTransport);
}

void QRVCallManager::closeTransport() {
    // The end signal and the call's report both need the login that closing gives up.
    if (!isInState(callstate::kIdle)) {
        traceAction("hangup");
        endCall();
    }
    finishEndedCall();

    const auto transport = getVuder();
    const int64_t uid = transport->loginManager ? transport->loginManager->currentUid() : 0;
    for (const uint16_t category : kSignalCategories) {
        transport->signalService->unregisterHandler(shared_from_this(), category);
    }
    transport->close();
    QRV_TRACE("Call manager for user %lld closed", lld(uid));
}

void QRVCallManager::destory() {
    // The machine's handlers hold the manager, which lives on until the machine is let go of. Without a transport
    // there has been no call to wait for.
    if (!getVuder()) {
        stateMachine = nullptr;
        return;
    }
    postAndWait(&QRVCallManager::releaseEverything);
    if (!QRVDispatch::sharedInst()->isShutDown()) callQuality->awaitUploadsBegun();
}

void QRVCallManager::releaseEverything() {
    if (!isInState(callstate::kIdle)) closeTransport();
    finishEndedCall();
    // A device that the host left open refers back to its engine, and would run on for ever.
    releaseDevices();

    vuder = nullptr;
    if (const auto video = videoEngine.exchange(nullptr)) video->delegate = nullptr;
    if (const auto audio = audioEngine.exchange(nullptr)) audio->delegate.exchange({});
    dataEngine = nullptr;
    stateMachine = nullptr;
}
