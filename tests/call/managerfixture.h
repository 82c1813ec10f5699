/*
 * Lets a test act as server and peer for a real call manager. Packets built by the helpers go in
 * through receive, the manager's work runs on its own queue, and the results come back as recorded
 * callbacks, sent packets and log lines. The test and the queue are brought together by settle,
 * which the reading helpers call first, so what they return includes the effects of earlier steps.
 * Reading also empties the record, so each check sees only what is new since the last one.
 */
#pragma once

// A call manager on a scripted transport, and the means to play its server and its peers.

#include <gmock/gmock.h>
#include <ravor/call/qrvcallmanager.h>

#include <future>

#include "call/qrvcallsignal.h"
#include "scriptedvuder.h"
#include "support/logcapture.h"
#include "support/wait.h"

namespace calltest {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int64_t kMe = support::ScriptedVuder::kUid;
constexpr int64_t kPeer = 42;
constexpr int64_t kStranger = 66;
constexpr int64_t kServer = -1;
constexpr int64_t kSid = 900;

/// Writes callbacks down as "name arguments".
class Recorder : public QRVCallManagerDelegate {
public:
    void onCallStarted(int64_t sid, int64_t uid) override { note("started", {sid, uid}); }
    void onSendCancel(int64_t sid, int64_t peer) override { note("sendCancel", {sid, peer}); }
    void onCallingTimeout(int64_t sid, int64_t peer) override { note("callingTimeout", {sid, peer}); }
    void onReceiveReject(int64_t sid, int64_t peer, int code) override { note("reject", {sid, peer, code}); }
    void onReceiveInvite(int64_t sid, int64_t peer, int media, std::string) override {
        note("invite", {sid, peer, media});
    }
    void onReceiveCancel(int64_t sid, int64_t peer) override { note("cancel", {sid, peer}); }
    void onCallConnected(int64_t sid) override { note("connected", {sid}); }
    void onCallEnd(int64_t sid, int code) override { note("end", {sid, code}); }
    void onFirstMemberConnected(int64_t) override { note("firstMember", json::array()); }
    void onMembersJoin(const int64_t* uids, size_t count, int64_t) override {
        note("join", std::vector(uids, uids + count));
    }
    void onMembersLeave(const int64_t* uids, size_t count, int64_t) override {
        note("leave", std::vector(uids, uids + count));
    }
    void onReceiveCustomSignal(QRVCustomSignal signal) override { note("custom", {signal.type}); }
    void onReceiveAppCommand(const uint8_t*, size_t size, int64_t from) override { note("command", {size, from}); }
    void onReceiveAppData(const uint8_t*, size_t size, int64_t from) override { note("data", {size, from}); }
    void onCallEvent(int event, int64_t from) override { note("event", {event, from}); }
    // Samples are kept apart from the written calls. They come as time passes and would otherwise
    // turn up in lists that tests compare exactly.
    void onCallStatus(std::shared_ptr<QRVCallStatus> sample) override { status = sample; }

    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    QRVGuarded<std::shared_ptr<QRVCallStatus>> status;

private:
    // Callbacks arrive on the manager's queue while the test thread takes the list, so both sides
    // lock.
    void note(const std::string& name, const json& arguments) {
        std::lock_guard lock(mutex_);
        calls_.push_back(name + " " + arguments.dump());
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Addressed to the own user in session 900 unless the caller changes the packet. A new one is
// built on each call, and the duplicate filter takes it as new; to repeat a signal, send the same
// packet again.
inline QRVSignalPacket signal(int type, int64_t from, json info = nullptr, json option = nullptr) {
    QRVSignalPacket packet = *QRVCallSignal::init(type, kMe, kSid)->packetOfCallSignal();
    packet.from = from;
    packet.info = std::move(info);
    packet.option = std::move(option);
    return packet;
}

// The relays are required, since an invite without them is dropped. The media of 2 is what the
// "invite" callback shows.
inline QRVSignalPacket invite(int64_t from = kPeer) {
    return signal(QRVSignalInvite, from, {{"relays", {"relay:2"}}}, {{"net", 3}, {"media", 2}});
}

/// Members get their indices in the order given, from 1.
inline json picture(int64_t time, const std::vector<std::pair<int64_t, int>>& members) {
    json states = json::object();
    for (const auto& [uid, state] : members) {
        // Taken before the member is inserted, so the first gets 1. In beInCall this makes the
        // peer 1 and the own user 2.
        const size_t index = states.size() + 1;
        states[std::to_string(uid)] = {{"state", state}, {"i", index}};
    }
    return {{"lastChangeTime", time}, {"states", states}};
}

struct CallManagerTest : testing::Test {
    CallManagerTest() {
        manager->registerSignalHandler();
        manager->addDelegate(recorder);
    }
    ~CallManagerTest() override {
        manager->close();
        manager->destory();
    }

    /// Waits for the queue to run what is on it, and what that posts in turn.
    void settle() {
        // Each round's completion queues up behind the work already there. What that work posts is
        // covered by the next round, so three rounds reach tasks posted by tasks.
        for (int round = 0; round < 3; ++round) {
            // Shared with the completion, so the promise lives until the callback has finished
            // with it, even if the wait returns first.
            const auto done = std::make_shared<std::promise<void>>();
            // A member operation is the one way to a completion; nobody is user 0, and `sent` leaves these out.
            manager->kickMultiparty({0}, 0, [done](int) { done->set_value(); });
            // Waits without a limit. It must not be reached on the test thread while a QueueHold
            // is alive, because the completion could then never run.
            done->get_future().wait();
        }
    }
    void receive(const QRVSignalPacket& packet) {
        manager->onReceivedSignalPacket(packet);
        settle();
    }
    std::vector<std::string> heard() {
        settle();
        return recorder->take();
    }
    std::vector<QRVSignalPacket> sent() {
        settle();
        auto packets = vuder->signals->takeSent();
        // Drops the packets that settle itself caused, recognised by a member list of just user 0.
        // Asking for the key first matters, as reading a missing key of a constant object is not
        // allowed.
        std::erase_if(packets, [](const QRVSignalPacket& packet) {
            return packet.info.contains("members") && packet.info["members"] == json{0};
        });
        return packets;
    }
    /// As "type to sid info". The keep-alive's requests are left out, since they come whenever time passes.
    std::vector<std::string> sentTexts() {
        std::vector<std::string> texts;
        for (const auto& packet : sent()) {
            if (packet.type == QRVSignalStateSync) continue;
            texts.push_back(QRVCallSignal::signalFromPacket(packet)->typeString() + " " + std::to_string(packet.to) +
                            " " + std::to_string(packet.session_id) + " " + packet.info.dump());
        }
        return texts;
    }
    void forget() {
        sent();
        heard();
    }
    void advanceUntilLogged(std::chrono::milliseconds step, const char* line) {
        settle();
        // Counted before the clock moves, so a line logged earlier cannot end the wait.
        const size_t before = log.count(line);
        QRVClock::advance(step);
        ASSERT_TRUE(support::waitUntil([&] { return log.count(line) > before; })) << line;
        settle();
    }

    // Ends in an outgoing call to the peer that has its id, 900, but no answer, with the record
    // emptied.
    void beCalling() {
        manager->callOneOne(kPeer, 1, nullptr, nullptr);
        receive(signal(QRVSignalSidCreated, kServer));
        forget();
    }
    // An invite from kServer makes it a multiparty call, which also gets a first picture with time
    // 2000. Tests choose their own times around that value.
    void beInCall(int64_t peer) {
        receive(invite(peer));
        manager->accept();
        if (peer == kServer) receive(signal(QRVSignalMemberState, kServer, picture(2000, {{kPeer, 4}, {kMe, 4}})));
        forget();
        ASSERT_EQ(manager->getCurrentState(), "InCall");
    }

    // Members are built in this order. The log comes first so that it catches what the manager
    // writes while it is created, and the manager needs vuder to exist before it.
    const support::LogCapture log;
    const std::shared_ptr<support::ScriptedVuder> vuder = std::make_shared<support::ScriptedVuder>();
    const std::shared_ptr<QRVCallManager> manager = QRVCallManager::createWithVuder(vuder, nullptr, nullptr, nullptr);
    const std::shared_ptr<QRVCallInfo> info = manager->getCallInfo();
    const std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

/// Holds the manager's queue still while it lives, so that a test decides what waits on it and in which order.
class QueueHold {
public:
    // The completion blocks the queue until the promise is set. It keeps its own copy of the
    // shared future, so it does not touch this object after the hold is gone.
    explicit QueueHold(QRVCallManager& manager) {
        manager.kickMultiparty({0}, 0, [released = release_.get_future().share()](int) { released.wait(); });
    }
    ~QueueHold() { release_.set_value(); }

private:
    std::promise<void> release_;
};

}  // namespace calltest
