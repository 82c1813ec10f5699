// What a server can send over a client's connection: the login's result, signals and tickets.

#include <future>

#include "client/link.h"
#include "client/media/relaychoice.h"
#include "client/network.h"
#include "fakechannel.h"
#include "wire/media/admission.h"

namespace fuzz {
namespace {

constexpr int64_t kMe = 5;
constexpr int64_t kPeer = 42;

/// Stands where the call manager and a media session would.
struct Consumer : QRVSignalHandlerProtocol, vuder::MediaPort::Listener {
    void onReceivedSignalPacket(const QRVSignalPacket& packet) override {
        QRV_TRACE("%s", packet.toString().c_str());
        const auto relays = wire::listField<std::string>(packet.info, "relays");
        vuder::media::chooseRelays({}, relays, relays);
    }
    void onReconnected() override {}
    void onMediaMessage(const wire::Message& message) override { vuder::media::parseTicketGrant(message); }
};

void play(const Step& step, FakeChannel& channel) {
    switch (step.action) {
        case 'L': return channel.receive(amend({wire::Kind::LoginResult, {{"result", 0}, {"time", 0}}}, step));
        case 'S': return channel.receive(signalOf(step, kPeer, kMe, 1));
        case 'B': return channel.receive(step.bytes());
        default: return;
    }
}

void playConnection(const std::vector<Step>& steps, const std::shared_ptr<vuder::Link>& link) {
    int completions = 0;
    const auto channel = std::make_shared<FakeChannel>();
    const auto connection = std::make_shared<vuder::Connection>(
        vuder::Connection::Request{.account = {kMe}, .completion = [&](int) { ++completions; }}, link);
    connection->logIn(channel);
    for (const Step& step : steps) {
        play(step, *channel);
        channel->settle();
    }
    connection->close(nullptr);
    channel->settle();
    require(completions == 1, "a login completes once");
}

}  // namespace

void run(Input input) {
    const auto link = std::make_shared<vuder::Link>();
    const auto consumer = std::make_shared<Consumer>();
    link->registerHandler(consumer, QRVSignalPacket::kCallCategory);
    link->registerHandler(consumer, QRVSignalPacket::kCustomCategory);
    link->addMediaListener(consumer);
    link->start();

    // A link without a server answers a login at once, behind the signals that it has yet to deliver.
    const auto delivered = std::make_shared<std::promise<void>>();
    vuder::runOnNetwork([link, delivered, steps = readScript(input)] {
        playConnection(steps, link);
        link->login(kMe, {}, [delivered](int) { delivered->set_value(); });
    });
    delivered->get_future().wait();
}

}  // namespace fuzz
