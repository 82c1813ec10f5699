// Signals from the server and from other users into a live call manager, between its host's operations.

#include <ravor/call/qrvcallmanager.h>

#include <future>

#include "call/scriptedvuder.h"
#include "script.h"

namespace fuzz {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kPeer = 42;
// Never called one to one, but invited to multiparty calls, so its signals come from an outsider
// or from a member depending on the operations before.
constexpr int64_t kStranger = 66;
constexpr int64_t kSid = 900;
constexpr int kVideo = 2;

// The step's number picks the sender by its remainder: 4 % 3 = 1 is kPeer. The signal goes through
// the real parser, and one that does not parse never reaches the manager.
void receive(QRVCallManager& manager, const Step& step) {
    constexpr int64_t kSenders[] = {QRVSignalPacket::kServer, kPeer, kStranger};
    const int64_t sender = kSenders[step.number % std::size(kSenders)];
    if (const auto packet = wire::parseSignal(signalOf(step, sender, support::ScriptedVuder::kUid, kSid).head))
        manager.onReceivedSignalPacket(*packet);
}

// A number above 9 does nothing, so every script is playable.
void operate(QRVCallManager& manager, unsigned operation) {
    switch (operation) {
        case 0: return manager.callOneOne(kPeer, kVideo, nullptr, nullptr);
        case 1: return manager.callMultiparty({kPeer, kStranger}, kVideo, nullptr, nullptr);
        case 2: return manager.joinMultiparty(kSid, kVideo, nullptr, nullptr);
        case 3: return manager.accept();
        case 4: return manager.reject();
        case 5: return manager.cancel();
        case 6: return manager.hangup();
        case 7: return manager.hangupAndCloseSession();
        case 8: return manager.inviteMultiparty({kStranger}, kSid, nullptr);
        case 9: return manager.kickMultiparty({kPeer}, kSid, nullptr);
        default: return;
    }
}

/// Waits for the manager's queue. A member operation is the one way to a completion, and nobody is user 0.
void settle(QRVCallManager& manager) {
    // Shared with the completion, so the promise lasts until both sides are finished with it.
    const auto done = std::make_shared<std::promise<void>>();
    manager.kickMultiparty({0}, 0, [done](int) { done->set_value(); });
    done->get_future().wait();
}

}  // namespace

void run(Input input) {
    const auto transport = std::make_shared<support::ScriptedVuder>();
    auto manager = QRVCallManager::createWithVuder(transport, nullptr, nullptr, nullptr);
    const auto host = std::make_shared<QRVCallManagerDelegate>();
    manager->registerSignalHandler();
    manager->addDelegate(host);

    for (const Step& step : readScript(input)) {
        if (step.action == 'S') receive(*manager, step);
        if (step.action == 'H') operate(*manager, step.number);
        if (step.action == 'T') {
            // Work that is already queued must run at the old time, before the clock jumps. A
            // number of 3 moves it by 12 seconds.
            settle(*manager);
            QRVClock::advance(step.number * 4s);
        }
    }
    // Lets the last steps take effect, so that closing meets whatever state they led to.
    settle(*manager);
    manager->close();
    manager->destory();
    // The transport is held here so that its session can still be examined after the manager is
    // shut down. A script that never started a session leaves this null.
    const auto session = transport->session.load();
    require(!session || session->closed, "no media session outlives its manager");
}

}  // namespace fuzz
