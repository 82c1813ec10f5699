/*
 * Carries encoded messages over a WebSocket on a TLS stream, the client and server ends differing
 * only in the handshake passed in. `start` runs that handshake, then begins a read loop, which
 * decodes and delivers messages, and a write chain, which empties one queue shared by own and
 * forwarded messages. Every ending closes the socket, and the failing handshake or read then
 * reports it through `finish`. There are no locks, so calls and completion handlers must not run
 * concurrently.
 */
#include "wire/websocket.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <map>

namespace vuder::wire {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using ErrorCode = boost::system::error_code;
using WebSocket = beast::websocket::stream<TlsStream&, false>;
using Handshake = std::function<void(WebSocket&, std::function<void(ErrorCode)>)>;

// Pending operations hold a `shared_ptr` to the channel and so keep it alive; it must therefore be
// created as a shared object.
class WebSocketChannel : public Channel, public std::enable_shared_from_this<WebSocketChannel> {
public:
    WebSocketChannel(std::unique_ptr<TlsStream> stream, Handshake handshake)
        : stream_(std::move(stream)), socket_(*stream_), handshake_(std::move(handshake)) {
        ErrorCode ignored;
        stream_->next_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        // Binary frames, because text frames would have to be valid UTF-8.
        socket_.binary(true);
        socket_.auto_fragment(false);
        socket_.read_message_max(kMaxMessageSize);
    }

    void start(Handlers handlers) override {
        handlers_ = std::move(handlers);
        handshake_(socket_, [self = shared_from_this()](ErrorCode error) {
            if (error) return self->finish(error.message());
            self->read();
            self->writeNext();
        });
    }

    void limitMessageSize(size_t bytes) override { socket_.read_message_max(bytes); }

    void send(shared_const_buffer encoded) override { enqueue({std::move(encoded)}); }

    // Both limits are tested before the message is added, so the last one admitted may pass them.
    // A refusal leaves the channel open, whereas passing `kMaxQueuedBytes` in `enqueue` ends it.
    bool forward(shared_const_buffer encoded, int64_t origin) override {
        const auto waiting = bytesByOrigin_.find(origin);
        if (waiting != bytesByOrigin_.end() && waiting->second >= kMaxBytesPerOrigin) return false;
        if (queuedBytes_ >= kMaxForwardedBytes) return false;
        enqueue({std::move(encoded), origin});
        return true;
    }

    void closeAfterSending() override {
        if (std::exchange(closing_, true)) return;
        // The two seconds cover both the rest of the queue and the closing handshake; after that
        // the socket is closed regardless.
        closeDeadline_.expires_after(std::chrono::seconds(2));
        closeDeadline_.async_wait([self = shared_from_this()](ErrorCode cancelled) {
            if (!cancelled) closeSocket(*self->stream_);
        });
        if (!writing_) writeNext();
    }

    /// The pending handshake or read then fails and reports the end.
    void abort(const std::string& reason) override {
        // The first reason wins, so the read error that follows from closing the socket doesn't
        // hide the cause.
        if (reason_.empty()) reason_ = reason;
        closing_ = true;
        closeSocket(*stream_);
    }

private:
    static constexpr size_t kBytesPerEntry = 128;
    static constexpr size_t kKeptBufferSize = 64 * 1024;

    struct Entry {
        shared_const_buffer bytes;
        int64_t origin = 0;  ///< 0 for the owner's own messages.

        // The fixed charge makes even empty messages count towards the limits: 72 bytes cost 200.
        size_t cost() const { return bytes.size() + kBytesPerEntry; }
    };

    void enqueue(Entry entry) {
        if (closing_) return;
        if (queuedBytes_ + entry.cost() > kMaxQueuedBytes) return abort("the peer does not read");
        queuedBytes_ += entry.cost();
        bytesByOrigin_[entry.origin] += entry.cost();
        queue_.push_back(std::move(entry));
        if (!writing_) writeNext();
    }

    void dequeue() {
        const Entry& sent = queue_.front();
        queuedBytes_ -= sent.cost();
        auto& originBytes = bytesByOrigin_[sent.origin];
        originBytes -= sent.cost();
        // Origins with nothing waiting are erased, so the map doesn't grow with every origin ever
        // seen. `sent` refers into the queue, so the pop comes last.
        if (originBytes == 0) bytesByOrigin_.erase(sent.origin);
        queue_.pop_front();
    }

    void read() {
        socket_.async_read(buffer_, [self = shared_from_this()](ErrorCode error, size_t) {
            if (error) return self->finish(error.message());
            self->deliver();
            self->read();
        });
    }

    void deliver() {
        auto message = decode({static_cast<const uint8_t*>(buffer_.cdata().data()), buffer_.size()});
        buffer_.clear();
        // One large message would otherwise keep its memory for the life of the connection.
        if (buffer_.capacity() > kKeptBufferSize) buffer_.shrink_to_fit();
        // Messages arriving during closing are dropped, but reading goes on, since its failure is
        // what leads to `finish`.
        if (closing_) return;
        if (!message) return abort("malformed message");
        handlers_.onMessage(std::move(*message));
    }

    void writeNext() {
        // Stays true once the close has begun, so nothing starts a second write or close. The
        // entry being sent remains at the front until its write completes, which keeps its bytes
        // alive and counted.
        writing_ = !queue_.empty() || closing_;
        if (!queue_.empty()) {
            const auto bytes = asio::buffer(queue_.front().bytes.data(), queue_.front().bytes.size());
            socket_.async_write(bytes, [self = shared_from_this()](ErrorCode error, size_t) {
                if (error) return self->abort(error.message());
                self->dequeue();
                self->writeNext();
            });
        } else if (closing_) {
            socket_.async_close(beast::websocket::close_code::normal, [self = shared_from_this()](ErrorCode) {});
        }
    }

    void finish(const std::string& reason) {
        abort(reason);
        closeDeadline_.cancel();
        // Emptying `handlers_` first releases whatever the callbacks captured once `onClosed`
        // returns.
        std::exchange(handlers_, {}).onClosed(reason_);
    }

    const std::unique_ptr<TlsStream> stream_;
    // Refers to `*stream_`, so it must be declared after it and is destroyed before it.
    WebSocket socket_;
    const Handshake handshake_;
    asio::steady_timer closeDeadline_{stream_->get_executor()};
    Handlers handlers_;
    beast::flat_buffer buffer_;
    std::deque<Entry> queue_;
    std::map<int64_t, size_t> bytesByOrigin_;
    size_t queuedBytes_ = 0;
    bool writing_ = true;  ///< The handshake is the first write.
    bool closing_ = false;
    std::string reason_;
};

}  // namespace

std::shared_ptr<Channel> clientChannel(std::unique_ptr<TlsStream> stream, std::string host) {
    return std::make_shared<WebSocketChannel>(
        std::move(stream), [host = std::move(host)](WebSocket& socket, std::function<void(ErrorCode)> done) {
            socket.async_handshake(host, kChannelTarget, std::move(done));
        });
}

// The upgrade request has already been read from the stream, so the handshake only answers it.
std::shared_ptr<Channel> serverChannel(std::unique_ptr<TlsStream> stream, beast::http::request_header<> upgrade) {
    beast::http::request<beast::http::empty_body> request(std::move(upgrade));
    return std::make_shared<WebSocketChannel>(
        std::move(stream), [request = std::move(request)](WebSocket& socket, std::function<void(ErrorCode)> done) {
            socket.async_accept(request, std::move(done));
        });
}

}  // namespace vuder::wire
