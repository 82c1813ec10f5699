/*
 * Feeds a listener from one UDP socket and one timer. Each wait for the socket ends in a batch of
 * reads, a new wait and a poll; the time that the poll returns arms the timer, which polls again.
 * The handlers hold a bare `this`.
 */
#include "wire/media/udppump.h"

namespace vuder::media {
namespace {

using ErrorCode = boost::system::error_code;

/// Rides out a moment in which the process is not scheduled. The system may grant less.
constexpr int kSocketBufferBytes = 2 << 20;
/// A flood must not keep the timer and the context's other work waiting.
constexpr int kMaxBatch = 64;

}  // namespace

UdpPump::UdpPump(boost::asio::io_context& context, Listener& listener)
    : listener_(listener), socket_(context), timer_(context) {}

ErrorCode UdpPump::bind(const Udp::endpoint& local) {
    if (closed_) return boost::asio::error::operation_aborted;
    ErrorCode error;
    ErrorCode ignored;
    // This aborts a wait pending on the old socket, whose handler then ends without starting
    // another.
    socket_.close(ignored);
    // Non-blocking mode lets `readBatch` run until the queue is empty; otherwise its last read
    // would hold up the thread.
    if (socket_.open(local.protocol(), error) || socket_.non_blocking(true, error) || socket_.bind(local, error))
        return error;
    socket_.set_option(Udp::socket::receive_buffer_size(kSocketBufferBytes), ignored);
    socket_.set_option(Udp::socket::send_buffer_size(kSocketBufferBytes), ignored);
    awaitDatagrams();
    return {};
}

void UdpPump::send(ByteSpan datagram, const Udp::endpoint& to) {
    ErrorCode ignored;
    socket_.send_to(boost::asio::buffer(datagram.data(), datagram.size()), to, 0, ignored);
}

void UdpPump::awaitDatagrams() {
    socket_.async_wait(Udp::socket::wait_read, [this](ErrorCode error) {
        if (error == boost::asio::error::operation_aborted || closed_) return;
        readBatch();
        // Datagrams left by a full batch end this wait at once. If the listener closed the pump
        // meanwhile, the handler stops at `closed_`.
        awaitDatagrams();
        poll();
    });
}

void UdpPump::readBatch() {
    for (int count = 0; count < kMaxBatch; ++count) {
        Udp::endpoint from;
        ErrorCode error;
        const size_t size = socket_.receive_from(boost::asio::buffer(buffer_), from, 0, error);
        if (error) return;
        listener_.onDatagram({buffer_, size}, from, Clock::now());
    }
}

void UdpPump::poll() {
    if (closed_) return;
    const TimePoint next = listener_.onPoll(Clock::now());
    // The timer only ever moves forward in the queue: if it is set for 50 ms and the listener now
    // says 80, it still fires at 50, and that poll sets 80.
    if (next >= pollAt_) return;

    pollAt_ = next;
    timer_.expires_at(next);
    timer_.async_wait([this](ErrorCode error) {
        if (error) return;
        // Without this reset the time just passed would stay the earliest, and no later one would
        // arm the timer.
        pollAt_ = TimePoint::max();
        poll();
    });
}

void UdpPump::close() {
    closed_ = true;
    ErrorCode ignored;
    socket_.close(ignored);
    timer_.cancel();
}

}  // namespace vuder::media
