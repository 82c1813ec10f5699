// The session's life, and what the engines and the call manager ask of it.

#include "client/media/session.h"

#include <vuder/clock.h>
#include <vuder/log.h>
#include <vuder/vuder.h>

#include "client/media/mediasession.h"
#include "client/media/relaychoice.h"
#include "client/media/worker.h"

namespace vuder::media {
namespace {

// The session owns this object through `metrix`, so it holds the session weakly; a strong
// reference would form a cycle and the session would never be destroyed.
class SilenceMetrix final : public QRVMetrix {
public:
    explicit SilenceMetrix(std::weak_ptr<const QRVTransportSession> session) : session_(std::move(session)) {}

    bool noReceivedWarning() const override { return silentForOver(1500ms); }
    bool noReceivedOver3s() const override { return silentForOver(3s); }

private:
    // Both times are server time in milliseconds. The signed subtraction lets a timestamp slightly
    // ahead of the clock count as no silence instead of a huge one. At a limit of 1500 ms, 1500 is
    // not yet silence and 1501 is. A session that is gone reports none.
    bool silentForOver(std::chrono::milliseconds limit) const {
        const auto session = session_.lock();
        return session && serverTimeMs() - static_cast<int64_t>(session->lastReceiveTimestamp()) > limit.count();
    }

    const std::weak_ptr<const QRVTransportSession> session_;
};

}  // namespace

// Construction and start are separate steps because `start` uses `weak_from_this`, which is empty
// until a `shared_ptr` owns the session.
std::shared_ptr<QRVTransportSession> openSession(const std::shared_ptr<MediaPort>& port, int64_t sessionId,
                                                 const std::vector<std::string>& relays) {
    auto session = std::make_shared<Session>(port, sessionId);
    session->start(chooseRelays(port->serverAddress(), relays, QRVVuder::fallbackUdpRelays()));
    return session;
}

Session::Session(const std::shared_ptr<MediaPort>& port, int64_t sessionId) : port_(port), sessionId_(sessionId) {
    uid = port->ownUid();
    // Silence is measured from the creation of the session until the relay is first heard.
    figures.lastReceiveTimestamp = static_cast<uint64_t>(serverTimeMs());
}

// To be called once, while the port still exists, since creating the worker dereferences it. The
// thread holds its own reference to the worker, so a detached thread can still finish after the
// session is gone.
void Session::start(std::vector<wire::Address> relays) {
    metrix = std::make_shared<SilenceMetrix>(weak_from_this());
    worker_ = Worker::create(weak_from_this(), port_.lock(), sessionId_, std::move(relays));
    thread_ = std::thread([worker = worker_] { worker->run(); });
}

Session::~Session() {
    // Without a started thread there may be no worker either, and `close` would dereference null.
    if (!thread_.joinable()) return;
    close();
    // The worker may have held the last reference. It then keeps itself alive for the moment it needs to finish.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void Session::close() {
    // The exchange lets `close` be called again, as the destructor does, while the worker is
    // stopped once. The flag is set before the delegates are cleared, so that `post` and `notify`
    // already drop new work.
    if (!closed_.exchange(true)) worker_->stop();
    delegate = nullptr;
    audioDelegate = nullptr;
    videoDelegate = nullptr;
    dataDelegate = nullptr;
}

// The way from the engines' threads to the endpoint, which is not thread-safe: the task runs later
// on the worker's thread. After `close` it is dropped silently.
void Session::post(std::function<void(Endpoint&, TimePoint)> task) {
    if (!closed_) worker_->post(std::move(task));
}

// Returns 0 once the packet is queued, which does not mean that it was sent, and -1 when the
// session is closed or the packet is too large.
int Session::sendAudioData(shared_const_buffer payload, shared_const_buffer context, short seqid) {
    const auto body = writeEnvelope({.seqid = seqid, .context = context.span(), .payload = payload.span()});
    if (closed_ || !body || body->size() > kMaxAudioPacketBytes) return -1;
    post([body = *body](Endpoint& endpoint, TimePoint now) { endpoint.sendAudio(body.span(), now); });
    return 0;
}

void Session::sendVideoData(shared_const_buffer data, shared_const_buffer context, short frameSeq, bool isIFrame,
                            bool isThumb) {
    const auto body = writeEnvelope({.seqid = frameSeq, .context = context.span(), .payload = data.span()});
    if (!body) {
        QRV_ERROR("a video frame of %zu bytes is too large to send", data.size());
        // Posted like a frame, so that the endpoint learns of the gap at its place between the
        // frames before and after it.
        return post([isThumb](Endpoint& endpoint, TimePoint) { endpoint.skipVideo(isThumb); });
    }
    post([body = *body, isIFrame, isThumb](Endpoint& endpoint, TimePoint now) {
        endpoint.sendVideo(body, isIFrame, isThumb, now);
    });
}

void Session::sendData(shared_const_buffer payload, shared_const_buffer context, short seqid) {
    sendDataTo({seqid, std::nullopt, context.span(), payload.span()});
}

void Session::sendData(shared_const_buffer payload, shared_const_buffer context, short seqid, int64_t to) {
    sendDataTo({seqid, to, context.span(), payload.span()});
}

// The envelope only refers to the caller's buffers, so it is written out here, before the call
// returns; the worker's thread gets the finished body.
void Session::sendDataTo(const Envelope& envelope) {
    if (const auto body = writeEnvelope(envelope))
        post([body = *body](Endpoint& endpoint, TimePoint now) { endpoint.sendData(body, now); });
    else
        QRV_ERROR("a data frame of %zu bytes is too large to send", envelope.payload.size());
}

void Session::askForIFrameFrom(int64_t sender) {
    post([sender](Endpoint& endpoint, TimePoint now) { endpoint.askForKeyFrame(sender, now); });
}

void Session::setInitNet(int net) {
    post([net](Endpoint& endpoint, TimePoint) { endpoint.guessCapacity(firstGuessKbps(net)); });
}

void Session::setSoftBitrateLimit(int bitsPerSecond) {
    // Rounds down to whole kilobits but not below 1, because 0 stands for no limit: 1,500,000
    // becomes 1500, 500 becomes 1, and zero or less becomes 0.
    softLimitKbps_ = bitsPerSecond > 0 ? std::max(bitsPerSecond / 1000, 1) : 0;
}

void Session::setBandwidthUpperLimit(unsigned kbps) {
    upperLimitKbps_ = kbps;
}

void Session::setActiveParticipants(QRVParticipants map) {
    // Held until the notice is queued, so that notices follow the order in which the maps were
    // set.
    std::lock_guard lock(participantsMutex_);
    // Only the first map is completed with the peer; later ones are taken as they come.
    if (!std::exchange(hadParticipants_, true)) map = withPeer(std::move(map));
    participants = map;
    if (map) announce(*map);
}

/// The call manager's map of a one-to-one call names only the own user, and the engines refuse whoever is not in it.
QRVParticipants Session::withPeer(QRVParticipants map) const {
    const auto port = port_.lock();
    const auto peer = port ? port->peerOf(sessionId_) : std::nullopt;
    if (!peer) return map;

    constexpr int kNoIndex = -1;
    auto both = map ? *map : QRVParticipantMap();
    // `try_emplace` leaves an index that the map already has untouched. The work is done on a
    // copy, as the map itself is shared and constant.
    both.try_emplace(uid, kNoIndex);
    both.try_emplace(*peer, kNoIndex);
    return std::make_shared<const QRVParticipantMap>(std::move(both));
}

// Needs `participantsMutex_` held. With {2, 3} announced and a map of the own user, 3 and 4, the
// joined are {4} and the staying {3}; that 2 has left shows only by its absence from both. A
// change of indices alone is not announced.
void Session::announce(const QRVParticipantMap& map) {
    std::set<int64_t> present;
    for (const auto& [user, index] : map)
        if (user != uid) present.insert(user);
    if (present == announced_) return;

    std::vector<int64_t> joined;
    std::vector<int64_t> staying;
    for (const int64_t user : present) (announced_.contains(user) ? staying : joined).push_back(user);
    announced_ = std::move(present);

    notify(videoQueue_, [joined, staying](const auto& self) {
        const auto listener = self->delegate.load();
        if (!listener) return;
        // The call report times a user's first picture only if he was asked for, and asked for again, before he joins.
        for (int round = 0; round < 2 && !joined.empty(); ++round) listener->sessionOnRequestVideoUsers(joined);
        listener->sessionOnParticipantsChanged(joined, staying);
    });
}

}  // namespace vuder::media
