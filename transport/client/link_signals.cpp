/*
 * Passes signal packets between the host and the connection, and remembers the current call and
 * the peers of recent ones. `send` notes the call and peer of an invite or accept and then hands
 * the packet to `sendMessage`. Incoming messages reach `onMessage` on the network thread: media
 * messages go straight on to the media listeners, and signals are queued for `deliver` on the
 * delivery queue. Handlers run there without `mutex_` held, so they may register, unregister or
 * send from inside the call.
 */
#include <vuder/log.h>

#include <algorithm>

#include "client/link.h"

namespace vuder {
namespace {

using Handler = std::shared_ptr<QRVSignalHandlerProtocol>;

/// A host that blocks in its handler must not let a peer fill the memory.
constexpr size_t kMaxUndeliveredBytes = 64 * 1024 * 1024;
// Noting a 65th call drops the oldest, after which `peerOf` no longer finds it.
constexpr size_t kRememberedPeers = 64;

/// Roughly the memory that a parsed value takes, which may be many times its text.
size_t footprintOf(const wire::Json& value) {
    constexpr size_t kBytesPerValue = 96;
    // For {"a":"bc"} the object counts 96, its value 96 + 2 and the key 1, which makes 195 bytes.
    size_t bytes = kBytesPerValue + (value.is_string() ? value.get_ref<const std::string&>().size() : 0);
    if (!value.is_structured()) return bytes;
    for (auto inner = value.begin(); inner != value.end(); ++inner) {
        bytes += footprintOf(*inner) + (value.is_object() ? inner.key().size() : 0);
    }
    return bytes;
}

bool isInviteOrAccept(const QRVSignalPacket& packet) {
    const auto type = static_cast<wire::CallSignal>(packet.type);
    // Session id 0 is left out because `enterCall` takes it to mean no call.
    return packet.category == QRVSignalPacket::kCallCategory && packet.session_id != 0 &&
           (type == wire::CallSignal::Invite || type == wire::CallSignal::Accept);
}

/// Compares owners without locking the entry, which could make this the thread that destroys the handler.
auto isRegistrationOf(const Handler& handler, uint16_t category) {
    // Two pointers have the same owner when neither comes before the other. The handler is
    // captured by reference, so the test must not outlive it.
    return [&handler, category](const auto& entry) {
        return entry.category == category && !entry.handler.owner_before(handler) &&
               !handler.owner_before(entry.handler);
    };
}

}  // namespace

void Link::registerHandler(const Handler& handler, uint16_t category) {
    std::lock_guard lock(mutex_);
    // A handler may be registered for several categories, but only once for each.
    if (std::ranges::none_of(handlers_, isRegistrationOf(handler, category))) handlers_.push_back({handler, category});
}

void Link::unregisterHandler(const Handler& handler, uint16_t category) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, isRegistrationOf(handler, category));
}

void Link::start() {
    std::lock_guard lock(mutex_);
    started_ = true;
}

bool Link::send(const std::shared_ptr<QRVSignalPacket>& packet) {
    if (!packet) return false;
    if (isInviteOrAccept(*packet)) {
        // Noted before sending, and kept even if the link turns out not to be ready.
        enterCall(packet->session_id);
        notePeer(*packet, packet->to);
    }
    return sendMessage(wire::signalMessage(*packet));
}

void Link::onMessage(wire::Message message) {
    if (message.isOfMedia()) {
        for (const auto& listener : mediaListeners()) listener->onMediaMessage(message);
        return;
    }
    auto packet = message.kind == wire::Kind::Signal ? wire::parseSignal(message.head) : std::nullopt;
    // The limit is checked before this message is added, so the last one let in may take the total
    // above it.
    if (!packet || undeliveredBytes_ >= kMaxUndeliveredBytes) {
        QRV_WARN("dropped a message of kind %d from the server", static_cast<int>(message.kind));
        return;
    }
    const size_t bytes = footprintOf(message.head);
    undeliveredBytes_ += bytes;
    // A weak pointer, so that waiting packets do not keep the link alive.
    auto task = [weak = weak_from_this(), packet = std::move(*packet), bytes] {
        const auto self = weak.lock();
        if (!self) return;
        // Given back before the handlers run, so the packet being handled no longer counts as
        // undelivered.
        self->undeliveredBytes_ -= bytes;
        self->deliver(packet);
    };
    QRVDispatch::sharedInst()->runOnQueue(deliveryQueue(), std::move(task));
}

void Link::deliver(const QRVSignalPacket& packet) {
    // Comes before the handlers, which can then already ask `peerOf` about this call.
    if (isInviteOrAccept(packet)) notePeer(packet, packet.from);

    std::unique_lock lock(mutex_);
    // Signals that come before `start` are dropped, not kept for later.
    if (!started_) return;
    // A copy, since handlers may change the list while it is being gone through.
    const auto registrations = handlers_;
    lock.unlock();

    for (const auto& registration : registrations) {
        const Handler handler = registration.handler.lock();
        if (!handler || registration.category != packet.category) continue;
        // An earlier handler in this loop, or another thread, may have unregistered this one since
        // the copy was made.
        lock.lock();
        const bool stillRegistered = std::ranges::any_of(handlers_, isRegistrationOf(handler, packet.category));
        lock.unlock();
        if (stillRegistered) handler->onReceivedSignalPacket(packet);
    }
}

void Link::notePeer(const QRVSignalPacket& packet, int64_t peer) {
    // A peer already known for the session is kept. `peerOf` locks `mutex_` itself, so it has to
    // be asked before the lock below.
    if (peer == QRVSignalPacket::kServer || peerOf(packet.session_id)) return;
    std::lock_guard lock(mutex_);
    peers_.emplace_back(packet.session_id, peer);
    if (peers_.size() > kRememberedPeers) peers_.pop_front();
}

std::optional<int64_t> Link::peerOf(int64_t sessionId) const {
    std::lock_guard lock(mutex_);
    for (const auto& [call, peer] : peers_) {
        if (call == sessionId) return peer;
    }
    return std::nullopt;
}

void Link::enterCall(int64_t sessionId) {
    std::lock_guard lock(mutex_);
    currentCall_ = sessionId;
}

void Link::notifyCallIdle() {
    enterCall(0);
}

int64_t Link::currentCall() const {
    // The connection asks for this at login on the network thread, while hosts set it from theirs.
    std::lock_guard lock(mutex_);
    return currentCall_;
}

}  // namespace vuder
