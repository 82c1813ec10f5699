#pragma once

#include "server/relay/relay.h"
#include "server/relayport.h"
#include "wire/media/udppump.h"

namespace vuder::media {

/// Runs the relay on the server's network thread: hands out tickets over the users' connections, and serves UDP.
class RelayService final : private server::RelayPort::Listener, private UdpPump::Listener {
public:
    /// Throws when the address cannot be bound.
    RelayService(boost::asio::io_context& context, const UdpPump::Udp::endpoint& local, server::RelayPort& port);
    ~RelayService() override { port_.setRelay(nullptr); }

    void close() { pump_.close(); }

private:
    bool onMediaMessage(int64_t uid, const wire::Message& message) override;
    void onMembersChanged(int64_t sessionId) override { relay_.checkMembers(sessionId, Clock::now()); }
    void onDatagram(std::span<uint8_t> datagram, const UdpPump::Udp::endpoint& from, TimePoint now) override;
    TimePoint onPoll(TimePoint now) override;

    server::RelayPort& port_;
    UdpPump pump_;
    Relay relay_;
    TimePoint nextPollAt_;
};

}  // namespace vuder::media
