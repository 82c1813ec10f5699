#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "wire/media/units.h"

namespace vuder::media {

/// A UDP socket and a timer that drive logic which has neither. It lives on its context's one thread, and is
/// destroyed only once the context no longer runs.
class UdpPump {
public:
    using Udp = boost::asio::ip::udp;

    struct Listener {
        virtual ~Listener() = default;
        /// The bytes may be overwritten.
        virtual void onDatagram(std::span<uint8_t> datagram, const Udp::endpoint& from, TimePoint now) = 0;
        /// Called after each batch of datagrams, and at the latest at the time that it last returned.
        virtual TimePoint onPoll(TimePoint now) = 0;
    };

    UdpPump(boost::asio::io_context& context, Listener& listener);

    /// Replaces the socket.
    boost::system::error_code bind(const Udp::endpoint& local);
    /// Never waits: a datagram that the system does not take is lost like any other.
    void send(ByteSpan datagram, const Udp::endpoint& to);
    /// Polls the listener now.
    void poll();
    /// Leaves no work in the context.
    void close();

private:
    void awaitDatagrams();
    void readBatch();

    Listener& listener_;
    Udp::socket socket_;
    boost::asio::steady_timer timer_;
    TimePoint pollAt_ = TimePoint::max();
    bool closed_ = false;
    alignas(8) uint8_t buffer_[2048];
};

}  // namespace vuder::media
