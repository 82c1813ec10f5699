/*
 * Joins the relay to its two inputs: media messages on the users' connections ask for tickets, and
 * the UDP pump brings datagrams and polls. Tickets go back through the port and outgoing datagrams
 * through the pump, with addresses converted between the socket's form and the relay's on the way.
 */
#include "server/relay/relayservice.h"

#include <cstring>

#include "wire/media/admission.h"

namespace vuder::media {
namespace {

using Udp = UdpPump::Udp;

static_assert(sizeof(Udp::endpoint) == sizeof(Address));

Address addressOf(const Udp::endpoint& endpoint) {
    // The bytes behind a shorter IPv4 endpoint stay zero, so that one endpoint gives one Address.
    Address address{};
    std::memcpy(address.data(), endpoint.data(), endpoint.size());
    return address;
}

Udp::endpoint endpointOf(const Address& address) {
    Udp::endpoint endpoint;
    std::memcpy(endpoint.data(), address.data(), address.size());
    return endpoint;
}

}  // namespace

RelayService::RelayService(boost::asio::io_context& context, const Udp::endpoint& local, server::RelayPort& port)
    : port_(port),
      pump_(context, *this),
      relay_([this](int64_t call) { return port_.members(call); },
             [this](const Address& to, ByteSpan datagram) { pump_.send(datagram, endpointOf(to)); }) {
    if (const auto error = pump_.bind(local)) throw boost::system::system_error(error, "the relay's UDP port");
    SrtpStream::warmUp();
    // Comes last, because a constructor that throws runs no destructor, and the port would be left
    // with a dangling listener.
    port_.setRelay(this);
}

bool RelayService::onMediaMessage(int64_t uid, const wire::Message& message) {
    const auto request = parseTicketRequest(message);
    if (!request) return false;
    if (const auto ticket = relay_.admit(request->sessionId, uid, request->nonce, Clock::now())) {
        // While the relay was idle, `onPoll` answered TimePoint::max(), so a newly admitted user
        // has to get the pump going again.
        pump_.poll();
        port_.sendTo(uid, toMessage(TicketGrant{request->nonce, *ticket}));
    }
    return true;
}

void RelayService::onDatagram(std::span<uint8_t> datagram, const Udp::endpoint& from, TimePoint now) {
    relay_.receive(datagram, addressOf(from), now);
}

TimePoint RelayService::onPoll(TimePoint now) {
    if (relay_.idle()) return TimePoint::max();
    // A poll visits every call, so it goes by the clock and not by the datagrams.
    if (now >= nextPollAt_) {
        relay_.poll(now);
        nextPollAt_ = now + Link::kPacingInterval;
    }
    return nextPollAt_;
}

}  // namespace vuder::media
