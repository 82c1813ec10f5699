// Custom signals, and tampering with call signals: forging them and losing them.

#include <vuder/signalpacket.h>

#include <mutex>
#include <set>

#include "host.h"

namespace party {
namespace {

/// The types of call signal of which the next one is lost.
class Losses {
public:
    // The types form a set, so adding one that is already waiting changes nothing: two calls with
    // 3 before a signal of type 3 passes still lose just one.
    void add(int type) {
        std::lock_guard lock(mutex_);
        types_.insert(type);
    }

    // Tells whether the packet is to be lost, and uses up the request in the same step. After
    // `add(3)`, the first call signal of type 3 erases one entry and is lost; the next one erases
    // none and passes.
    bool takes(const QRVSignalPacket& packet) {
        std::lock_guard lock(mutex_);
        // The category is tested first, so a packet of another category whose type has the same
        // number does not use up the loss.
        if (packet.category != QRVSignalPacket::kCallCategory || types_.erase(packet.type) == 0) return false;
        emit("signalLost", {packet.type});
        return true;
    }

private:
    std::mutex mutex_;
    std::set<int> types_;
};

Losses sentLosses;
Losses receivedLosses;

/// Stands between the call manager and the real service.
class LossyService : public QRVSignalService,
                     public QRVSignalHandlerProtocol,
                     public std::enable_shared_from_this<LossyService> {
public:
    using Handler = std::shared_ptr<QRVSignalHandlerProtocol>;

    explicit LossyService(std::shared_ptr<QRVSignalService> real) : real_(std::move(real)) {}

    bool send(const std::shared_ptr<QRVSignalPacket>& packet) override {
        // A lost packet is reported as sent, so the sender gets no hint of the loss and the real
        // service never sees it.
        return sentLosses.takes(*packet) || real_->send(packet);
    }
    void onReceivedSignalPacket(const QRVSignalPacket& packet) override {
        const Handler handler = handler_.load().lock();
        // The handler is tested first: when it is gone, the packet is dropped without using up a
        // loss.
        if (handler && !receivedLosses.takes(packet)) handler->onReceivedSignalPacket(packet);
    }
    void registerHandler(const Handler& handler, uint16_t category) override {
        // The handler is stored before this object registers in its place, so a packet that
        // arrives at once finds it. One slot serves whatever category is registered.
        handler_ = handler;
        real_->registerHandler(shared_from_this(), category);
    }
    void unregisterHandler(const Handler&, uint16_t category) override {
        // The real service knows this object rather than the caller's handler, so this object is
        // what must be named here.
        real_->unregisterHandler(shared_from_this(), category);
    }
    bool isReady() const override { return real_->isReady(); }
    void start() override { real_->start(); }
    void notifySignalSilence() override { real_->notifySignalSilence(); }
    void notifyCallIdle() override { real_->notifyCallIdle(); }
    void reportLossRateUp(int percent) override { real_->reportLossRateUp(percent); }

private:
    const std::shared_ptr<QRVSignalService> real_;
    // Weak, so that this service does not keep the handler alive.
    QRVGuarded<std::weak_ptr<QRVSignalHandlerProtocol>> handler_;
};

/// A fresh signal with the fields that `fields` has.
QRVCustomSignal signalOf(const Json& fields) {
    // Starts from a fresh signal so that `uuid` has a value to fall back on. Only `to` is
    // required: without it `at` throws, and the command is answered with an error.
    QRVCustomSignal signal = *QRVCustomSignal::init();
    signal.type = fields.value("type", 0);
    signal.from = fields.value("from", int64_t{0});
    signal.to = fields.at("to");
    signal.session_id = fields.value("session_id", int64_t{0});
    signal.uuid = fields.value("uuid", signal.uuid);
    signal.option = std::make_shared<Json>(fields.value("option", Json()));
    signal.info = std::make_shared<Json>(fields.value("info", Json()));
    return signal;
}

void sendCallSignal(const Json& fields) {
    const auto packet = signalOf(fields).packetOfCustomSignal();
    // The packet is built as a custom signal and then relabelled, so that it travels as a call
    // signal with whatever type the test chose.
    packet->category = QRVSignalPacket::kCallCategory;
    QRVVuder::sharedSDK()->signalService->send(packet);
}

struct SignalEvents : QRVCallManagerDelegate {
    void onReceiveCustomSignal(QRVCustomSignal signal) override {
        const Json fields{
            {"type", signal.type}, {"from", signal.from},      {"to", signal.to},     {"session_id", signal.session_id},
            {"uuid", signal.uuid}, {"option", *signal.option}, {"info", *signal.info}};
        // `__func__` gives the event the name of this callback. The array is spelled out because
        // braces around a single Json value can be read as a copy of it instead of a list.
        emit(__func__, Json::array({fields}));
    }
};

const Listener kSignalEvents(std::make_shared<SignalEvents>());

const Commands kSignalCommands{
    {"sendCustomSignal", [](const Json& fields) { calls().sendCustomSignal(signalOf(fields)); }},
    {"sendCallSignal", sendCallSignal},
    {"loseNextSent", [](int type) { sentLosses.add(type); }},
    {"loseNextReceived", [](int type) { receivedLosses.add(type); }},
    {"isConnected", [] { return QRVVuder::sharedSDK()->signalService->isReady(); }},
};

}  // namespace

std::shared_ptr<QRVVuder> makeTransport() {
    auto transport = QRVVuder::createWithEnv(QRVOption::optionWithAppID(""), "");
    // The wrapper takes the original service as its `real_` before it replaces it. It must be
    // owned by a shared pointer, as `registerHandler` calls `shared_from_this`.
    transport->signalService = std::make_shared<LossyService>(transport->signalService);
    return transport;
}

}  // namespace party
