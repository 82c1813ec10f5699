/*
 * Runs the network side of a call on one thread: it asks the server for a ticket, opens the
 * endpoint's link with it, and finds a relay that answers. Calls from other threads are posted to
 * the `io_context`, so the endpoint and the timers need no lock. The pump hands in datagrams and
 * asks when to poll next; the endpoint hands back datagrams to send and media, which go on to the
 * session while it exists. About every 100 ms, settings flow from the session to the endpoint and
 * measurements flow back.
 */
#include "client/media/worker.h"

#include <vuder/log.h>
#include <vuder/random.h>
#include <vuder/utils.h>

#include <boost/asio/post.hpp>

#include "client/media/session.h"
#include "wire/media/admission.h"
#include "wire/media/udppump.h"

namespace vuder::media {
namespace {

using Udp = UdpPump::Udp;

constexpr Duration kUpdateInterval = 100ms;
/// The first requests may overtake the signal that makes the user a member of the call, so they are repeated soon.
constexpr Duration kFirstRequestInterval = 100ms;
// The interval doubles up to this: 100, 200, 400, 800, 1600 and then 2000 ms.
constexpr Duration kMaxRequestInterval = 2s;
constexpr Duration kNextRelayAfter = 1s;

class TrafficMeter {
public:
    void add(ByteSpan datagram, TimePoint now) {
        // The overhead of each datagram is included, so many small audio packets weigh more than
        // their contents.
        const size_t bytes = datagram.size() + kUdpOverheadBytes;
        total_ += static_cast<int64_t>(bytes);
        recent_.add(static_cast<double>(bytes), now);
    }
    Session::Traffic read(TimePoint now) const { return {total_, recent_.sum(now)}; }

private:
    int64_t total_ = 0;
    SlidingSum recent_;
};

/// Its handlers hold a bare `this`: they run only inside `run`, whose caller owns the worker.
class SocketWorker final : public Worker, public MediaPort::Listener, UdpPump::Listener, Endpoint::Listener {
public:
    SocketWorker(std::weak_ptr<Session> session, const std::shared_ptr<MediaPort>& port, int64_t sessionId,
                 std::vector<wire::Address> relays)
        : session_(std::move(session)),
          port_(port),
          request_{sessionId, makeUuid()},
          relayNames_(std::move(relays)),
          endpoint_(port->ownUid(), *this) {
        // Gives the session its first figures before there is a ticket. This runs on the creating
        // thread, while the session's `worker_` is still unset, so nothing reached from here may
        // post through the session.
        update(Clock::now());
    }

    void run() override {
        QRVUtils::set_thread_name("VuderMedia");
        // The first poll finds the ticket request due and sends it. It has to precede
        // `context_.run`, which returns at once when it has no work.
        pump_.poll();
        SrtpStream::warmUp();  // While the ticket is on its way.
        context_.run();
    }

    void post(std::function<void(Endpoint&, TimePoint)> task) override {
        boost::asio::post(context_, [this, task = std::move(task)] {
            task(endpoint_, Clock::now());
            // The task may have given the endpoint something to send or an earlier deadline, so
            // the pump must ask again.
            pump_.poll();
        });
    }

    void stop() override {
        // Closed on the worker's own thread, behind the tasks posted before it; `run` returns once
        // no work is left.
        boost::asio::post(context_, [this] { pump_.close(); });
    }

private:
    // From the client's connection, on its thread.

    void onReconnected() override {
        // Only makes the request due. It goes out with the next update, and only if media does not
        // get through.
        post([this](Endpoint&, TimePoint now) { nextRequestAt_ = now; });
    }

    void onMediaMessage(const wire::Message& message) override {
        const auto grant = parseTicketGrant(message);
        // The nonce stays the same for the worker's life, so a grant for any of its repeated
        // requests is accepted and one for another request is ignored.
        if (!grant || grant->nonce != request_.nonce) return;
        post([this, ticket = grant->ticket](Endpoint& endpoint, TimePoint now) {
            endpoint.connect(ticket, now);
            // The search for a relay begins with the first ticket; a later one keeps the relay in
            // use.
            if (!relay_) tryNextRelay(now);
            update(now);
        });
    }

    // From the socket.

    void onDatagram(std::span<uint8_t> datagram, const Udp::endpoint& from, TimePoint now) override {
        // A datagram that the endpoint rejects counts neither as traffic nor as a sign of life.
        if (!endpoint_.receive(datagram, now)) return;
        in_.add(datagram, now);
        if (const auto session = session_.lock()) session->onRelayHeard(now);
        // The answer may be a late one from a relay that was tried earlier.
        if (!std::exchange(relayFound_, true) && std::ranges::count(candidates_, from) > 0) relay_ = from;
    }

    TimePoint onPoll(TimePoint now) override {
        if (now >= nextUpdateAt_) {
            keepTicket(now);
            if (!relayFound_ && now >= nextRelayAt_) tryNextRelay(now);
            update(now);
            nextUpdateAt_ = now + kUpdateInterval;
        }
        // Polled after the update, so that what the update has changed can go out in the same
        // round.
        return std::min(endpoint_.poll(now), nextUpdateAt_);
    }

    // From the endpoint.

    void transmit(ByteSpan datagram) override {
        // Until a relay is chosen, datagrams are dropped and not counted.
        if (!relay_) return;
        pump_.send(datagram, *relay_);
        out_.add(datagram, Clock::now());
    }
    // The locked reference may turn out to be the last one, in which case the session is destroyed
    // here, on its own worker's thread; `~Session` provides for that.
    void onAudio(int64_t from, ByteSpan body) override {
        if (const auto session = session_.lock()) session->deliverAudio(from, body);
    }
    void onVideo(int64_t from, shared_const_buffer body, bool key) override {
        if (const auto session = session_.lock()) session->deliverVideo(from, std::move(body), key);
    }
    void onData(int64_t from, shared_const_buffer body) override {
        if (const auto session = session_.lock()) session->deliverData(from, std::move(body));
    }
    bool hasRoomForData() const override {
        const auto session = session_.lock();
        // With the session gone there is no room, so data is not accepted on its behalf.
        return session && session->hasRoomForData();
    }
    void onKeyFrameWanted(const KeyFrameRequest& request) override {
        if (const auto session = session_.lock()) session->deliverKeyFrameRequest(request);
    }
    void onVideoStopped(bool stopped) override {
        if (const auto session = session_.lock()) session->deliverVideoStopped(stopped);
    }

    void update(TimePoint now) {
        const auto session = session_.lock();
        if (!session) return;
        session->publish(endpoint_.update(session->settings(now), now), in_.read(now), out_.read(now), now);
        // A data delegate may have been set since the last update, and nothing else announces
        // that.
        session->deliverHeldData();
    }

    /// A relay that has forgotten the link answers with a new ticket, one that has not with the same.
    void keepTicket(TimePoint now) {
        if (endpoint_.connected() || now < nextRequestAt_) return;
        if (const auto port = port_.lock()) port->sendMessage(toMessage(request_));
        nextRequestAt_ = now + requestInterval_;
        requestInterval_ = std::min(2 * requestInterval_, kMaxRequestInterval);
    }

    void tryNextRelay(TimePoint now) {
        // Set first, so that a failed lookup or bind also waits a second before the next attempt.
        nextRelayAt_ = now + kNextRelayAfter;
        if (candidates_.empty()) resolveRelays();
        if (candidates_.empty()) return;

        // Goes round the candidates: with three of them, the attempts use 0, 1, 2, 0 and so on.
        // The count advances even when binding fails, so the next attempt takes another address.
        const Udp::endpoint next = candidates_[attempts_++ % candidates_.size()];
        // A socket serves either IPv4 or IPv6, so it is bound anew only when the protocol changes.
        // The relay is reset first, so that after a failed bind `transmit` drops datagrams instead
        // of using the socket.
        if (!relay_ || relay_->protocol() != next.protocol()) {
            relay_.reset();
            if (const auto error = pump_.bind({next.protocol(), 0})) {
                QRV_WARN("cannot open a media socket: %s", error.message().c_str());
                return;
            }
        }
        relay_ = next;
    }

    // The lookup blocks this thread, and its results are kept; it is repeated only while there are
    // no candidates. One name may yield several addresses, and a name that fails does not stop the
    // others.
    void resolveRelays() {
        Udp::resolver resolver(context_);
        for (const wire::Address& name : relayNames_) {
            boost::system::error_code error;
            for (const auto& entry : resolver.resolve(name.host, std::to_string(name.port), error))
                candidates_.push_back(entry.endpoint());
            if (error) QRV_WARN("cannot resolve the relay %s: %s", name.toString().c_str(), error.message().c_str());
        }
    }

    const std::weak_ptr<Session> session_;
    const std::weak_ptr<MediaPort> port_;
    const TicketRequest request_;
    const std::vector<wire::Address> relayNames_;

    // Declared before the pump, which refers to it and so must be destroyed first.
    boost::asio::io_context context_{1};
    UdpPump pump_{context_, *this};
    Endpoint endpoint_;
    TrafficMeter in_;
    TrafficMeter out_;
    TimePoint nextUpdateAt_;

    TimePoint nextRequestAt_;
    Duration requestInterval_ = kFirstRequestInterval;

    std::vector<Udp::endpoint> candidates_;
    size_t attempts_ = 0;
    std::optional<Udp::endpoint> relay_;
    bool relayFound_ = false;
    // No relay is tried by timer until the first ticket has started the search.
    TimePoint nextRelayAt_ = TimePoint::max();
};

}  // namespace

std::shared_ptr<Worker> Worker::create(std::weak_ptr<Session> session, const std::shared_ptr<MediaPort>& port,
                                       int64_t sessionId, std::vector<wire::Address> relays) {
    auto worker = std::make_shared<SocketWorker>(std::move(session), port, sessionId, std::move(relays));
    // From here on the port's thread may call the worker; what it posts waits in the context until
    // `run`.
    port->addMediaListener(worker);
    return worker;
}

}  // namespace vuder::media
