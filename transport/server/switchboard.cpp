/*
 * Carries each connection from its arrival through the login to its close. A client starts with
 * uid 0 and may only log in; from then on it is found through `users_`, which points into
 * `clients_`. That is a list, so these pointers and the iterators in the channel handlers stay
 * valid while others come and go. Messages are passed on by kind, and a handler that returns false
 * gets the connection aborted. One deadline per client serves both the login and the silence
 * limit.
 */
#include "server/switchboard.h"

#include <vuder/clock.h>
#include <vuder/log.h>

#include <cinttypes>

namespace vuder::server {

using wire::Kind;

namespace {

constexpr int64_t kLoginTimeoutMs = 10'000;
/// Clients ping every few seconds.
constexpr int64_t kSilenceLimitMs = 30'000;
constexpr size_t kMaxWaitingToLogIn = 256;
constexpr size_t kMaxLoginSize = 4096;
constexpr size_t kMaxUuidLength = 128;

}  // namespace

void Switchboard::attach(std::shared_ptr<wire::Channel> channel, std::string remote, std::string relay) {
    makeRoomToLogIn();
    const auto client = clients_.insert(
        clients_.end(), {std::move(channel), std::move(remote), std::move(relay), 0, steadyTimeMs() + kLoginTimeoutMs});
    // Set before `start`, so that even the first message has to keep to it. A login raises it.
    client->channel->limitMessageSize(kMaxLoginSize);
    client->channel->start({[this, client](const wire::Message& message) { onMessage(*client, message); },
                            [this, client](const std::string& reason) { onClosed(client, reason); }});
}

// The oldest goes, not the newest: idle connections then cannot lock real users out.
void Switchboard::makeRoomToLogIn() {
    if (clients_.size() - users_.size() < kMaxWaitingToLogIn) return;
    size_t waiting = 0;
    for (auto client = clients_.rbegin(); client != clients_.rend(); ++client) {
        // Counts from the newest and spares 255 of those waiting, which makes 256 with the one
        // about to be attached. The loop still holds an iterator, so `abort` must not reach
        // `onClosed` before it returns.
        if (client->uid == 0 && ++waiting >= kMaxWaitingToLogIn) client->channel->abort("too many wait to log in");
    }
}

void Switchboard::onMessage(Client& client, const wire::Message& message) {
    client.deadlineMs = steadyTimeMs() + kSilenceLimitMs;
    // Still 0 during a login, so the signals that `onConnected` causes are sent directly and not
    // on the user's account.
    speaker_ = client.uid;
    bool understood = false;
    if (client.uid == 0) {
        understood = message.kind == Kind::Login && onLogin(client, message.head);
    } else if (message.kind == Kind::Signal) {
        understood = onSignal(client, message.head);
    } else if (message.kind == Kind::Ping) {
        understood = client.channel->send(wire::Message{Kind::Pong});
    } else if (message.isOfMedia() && relay_) {
        understood = relay_->onMediaMessage(client.uid, message);
    }
    speaker_ = 0;
    if (!understood) client.channel->abort("unexpected message");
}

bool Switchboard::onLogin(Client& client, const wire::Json& head) {
    const auto appID = wire::field<std::string>(head, "app_id");
    const auto secret = wire::field<std::string>(head, "secret");
    const auto uid = wire::field<int64_t>(head, "uid");
    const auto token = wire::field<std::string>(head, "token");
    if (!appID || !secret || !uid || !token) return false;

    const int result =
        identity_.isApplication(*appID, *secret) ? identity_.checkAccount(*uid, *token) : QRVLoginBadApplication;
    if (result != QRVLoginOk) {
        QRV_WARN("%s cannot log in as %" PRId64 ": %s", client.remote.c_str(), *uid, loginResultText(result));
        client.channel->send(wire::Message{Kind::LoginResult, {{"result", result}}});
        client.channel->closeAfterSending();
        // True although the login failed, as false would make the caller abort a connection that
        // still has the result to send.
        return true;
    }

    if (Client* earlier = std::exchange(users_[*uid], &client)) {
        // With uid 0, the close of the old connection neither drops the new entry nor reports a
        // disconnect to the call directory.
        earlier->uid = 0;
        earlier->channel->send(wire::Message{Kind::Replaced});
        earlier->channel->closeAfterSending();
    }
    QRV_TRACE("%s has logged in as %" PRId64, client.remote.c_str(), *uid);
    client.uid = *uid;
    client.channel->limitMessageSize(wire::kMaxMessageSize);
    client.channel->send(
        wire::Message{Kind::LoginResult,
                      {{"result", result}, {"time", currentTimeMs()}, {"relays", wire::Json::array({client.relay})}}});
    // Follows the login result, so that signals delivered from here come behind it.
    calls_.onConnected(*uid, wire::field<int64_t>(head, "call").value_or(0));
    return true;
}

bool Switchboard::onSignal(const Client& client, const wire::Json& head) {
    auto packet = wire::parseSignal(head);
    if (!packet) return false;
    // The sender is taken from the login, whatever the packet claims.
    packet->from = client.uid;
    if (packet->category != QRVSignalPacket::kCallCategory) {
        deliver(*packet);
    } else if (packet->uuid.size() <= kMaxUuidLength) {
        // With a uuid of 129 characters or more the signal is ignored, yet the connection stays.
        calls_.onSignal(*packet);
    }
    return true;
}

void Switchboard::onClosed(std::list<Client>::iterator client, const std::string& reason) {
    QRV_TRACE("the connection of %s (user %" PRId64 ") is closed: %s", client->remote.c_str(), client->uid,
              reason.c_str());
    // The user leaves the map first, so that signals caused by the disconnect do not find this
    // channel. The client itself goes last, because its uid is read here. One who never logged in
    // has no entry, and the call directory hears nothing of him.
    if (users_.erase(client->uid) > 0) calls_.onDisconnected(client->uid);
    clients_.erase(client);
}

bool Switchboard::sendTo(int64_t uid, const wire::Message& message) {
    const auto user = users_.find(uid);
    return user != users_.end() && user->second->channel->send(message);
}

void Switchboard::deliver(const QRVSignalPacket& packet) {
    const auto receiver = users_.find(packet.to);
    auto encoded = receiver == users_.end() ? std::nullopt : wire::encode(wire::signalMessage(packet));
    if (!encoded) {
        QRV_DETAIL("cannot deliver a signal to %" PRId64, packet.to);
    } else if (speaker_ == 0) {
        // No user's message is being handled, as after a disconnect or a timeout, so there is no
        // sender to hold back.
        receiver->second->channel->send(std::move(*encoded));
    } else if (!receiver->second->channel->forward(std::move(*encoded), speaker_)) {
        QRV_WARN("dropped a signal: %" PRId64 " sends faster than %" PRId64 " reads", speaker_, packet.to);
    }
}

void Switchboard::onMembersChanged(int64_t sessionId) {
    if (relay_) relay_->onMembersChanged(sessionId);
}

void Switchboard::expire() {
    const int64_t now = steadyTimeMs();
    for (const Client& client : clients_) {
        if (client.deadlineMs <= now) client.channel->abort("silent for too long");
    }
    calls_.expire();
}

void Switchboard::closeAll() {
    for (const Client& client : clients_) client.channel->closeAfterSending();
}

}  // namespace vuder::server
