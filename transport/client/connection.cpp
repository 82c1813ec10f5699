/*
 * Keeps one account logged in to one server. An attempt runs from the TLS connection through the
 * login message to the first answer, after which pings watch over the link. Until the first login
 * is answered, a failure goes to the completion and ends the connection; later failures lead to
 * retries with growing pauses. One timer drives the login limit, the pings and the retries. Each
 * change of state cancels it, so a new wait must be set after the change.
 */
#include "client/connection.h"

#include <vuder/clock.h>
#include <vuder/log.h>

#include <algorithm>
#include <cinttypes>

#include "client/network.h"
#include "client/tlsconnector.h"
#include "wire/websocket.h"

namespace vuder {

using namespace std::chrono_literals;
using wire::Kind;

namespace {

constexpr auto kLoginTimeout = 10s;
constexpr auto kPingInterval = 4s;
// Four ping intervals, and seven on a lossy link, so a few lost answers do not end the connection.
constexpr auto kSilenceLimit = 16s;
constexpr auto kLossySilenceLimit = 28s;
constexpr auto kProbeTimeout = 3s;
constexpr auto kFirstBackOff = 200ms;
constexpr auto kLongestBackOff = 5s;

}  // namespace

// The steps use shared_from_this(), so the object must be owned by a shared_ptr before connect()
// is called.
Connection::Connection(Request request, std::weak_ptr<ConnectionListener> listener)
    : request_(std::move(request)), listener_(std::move(listener)), timer_(networkContext()) {}

void Connection::connect() {
    setState(State::Connecting);
    const std::string address = request_.server.address.toString();
    if (request_.logSteps) QRV_TRACE("connecting to %s", address.c_str());
    connectTls(request_.server, [self = shared_from_this(), address](int result, auto stream) {
        // close() may have come during the handshake. The stream is then dropped unused.
        if (self->state_ == State::Closed) return;
        if (!stream) return self->attemptFailed(result);
        self->logIn(wire::clientChannel(std::move(stream), address));
    });
}

void Connection::logIn(std::shared_ptr<wire::Channel> channel) {
    const auto listener = listener_.lock();
    if (!listener) return;
    if (request_.logSteps) QRV_TRACE("the server is verified; logging in as %" PRId64, request_.account.uid);

    setState(State::LoggingIn);
    channel_ = std::move(channel);
    const auto self = shared_from_this();
    // The handlers keep this object alive while the channel is open. onChannelClosed() breaks the
    // circle by letting go of the channel.
    channel_->start({[self](wire::Message message) { self->onMessage(std::move(message)); },
                     [self](const std::string& reason) { self->onChannelClosed(reason); }});
    // What is reported if the channel ends before the server answers.
    refusal_ = QRVLoginServerUnreachable;
    loginSentMs_ = currentTimeMs();
    deadAt_ = Clock::now() + kLoginTimeout;
    // keepAlive() doubles as the login limit: when it runs after ten seconds, deadAt_ has passed
    // and it aborts instead of pinging.
    after(kLoginTimeout, &Connection::keepAlive);
    channel_->send(wire::Message{Kind::Login,
                                 {{"app_id", request_.server.appID},
                                  {"secret", request_.server.secret},
                                  {"uid", request_.account.uid},
                                  {"token", request_.account.token},
                                  {"call", listener->currentCall()}}});
}

void Connection::onMessage(wire::Message message) {
    // Any message proves that the server is alive, so a Pong has done its work here and goes no
    // further.
    deadAt_ = Clock::now() + (lossy_ ? kLossySilenceLimit : kSilenceLimit);
    if (state_ == State::LoggingIn) {
        onLoginResult(message.head);
    } else if (message.kind == Kind::Replaced) {
        QRV_WARN("user %" PRId64 " has logged in elsewhere", request_.account.uid);
        // Closing rules out a retry, which would log in again and compete with the other login.
        close(nullptr);
    } else if (const auto listener = listener_.lock(); listener && message.kind != Kind::Pong) {
        listener->onMessage(std::move(message));
    }
}

void Connection::onLoginResult(const wire::Json& head) {
    constexpr int64_t kLatestPlausibleMs = int64_t{1} << 48;
    const int result = wire::field<int>(head, "result").value_or(QRVLoginServerUnreachable);
    const int64_t serverTime = wire::field<int64_t>(head, "time").value_or(-1);
    if (result != QRVLoginOk || serverTime < 0 || serverTime > kLatestPlausibleMs) {
        // Set before the abort, since onChannelClosed() reads it. A good result with an
        // implausible time stays "unreachable".
        if (result != QRVLoginOk) refusal_ = result;
        return channel_->abort("login refused");
    }

    // The login waited for the WebSocket handshake, so the answer took the last of four equal legs.
    const int64_t now = currentTimeMs();
    // If the login left at 1000 and the answer came at 1400, the server read its clock at about
    // 1300 local time. If it read 1250, the difference is 50, so the local clock is ahead.
    gDeltaOfTimestampWithServer = now - (now - loginSentMs_) / 4 - serverTime;
    QRV_TRACE("user %" PRId64 " logged in", request_.account.uid);
    setState(State::LoggedIn);
    backOff_ = {};
    // Set before the listener is told, so that a close() from there cancels this wait too.
    after(kPingInterval, &Connection::keepAlive);
    if (const auto listener = listener_.lock()) {
        listener->onLoggedIn(*this, request_.account, wire::listField<std::string>(head, "relays"));
    }
    // Emptied before it is called, so it runs once. With it gone, later failures are retried.
    if (request_.completion) std::exchange(request_.completion, nullptr)(QRVLoginOk);
}

void Connection::onChannelClosed(const std::string& reason) {
    channel_.reset();
    // Lets go of what close() was given only now that the channel has ended.
    closed_.reset();
    if (state_ == State::Closed) return;
    QRV_WARN("the connection to the server ended: %s", reason.c_str());
    attemptFailed(refusal_);
}

void Connection::attemptFailed(int result) {
    if (request_.completion) {
        QRV_WARN("login failed: %s", loginResultText(result));
        setState(State::Closed);
        return std::exchange(request_.completion, nullptr)(result);
    }
    setState(State::WaitingToRetry);
    // Pauses grow from 200 ms to 400, 800, 1600 and 3200 ms and then stay at 5 s. The actual wait
    // is 50 to 100 percent of that, so 400 ms becomes 200 to 400.
    backOff_ = std::clamp<Clock::duration>(2 * backOff_, kFirstBackOff, kLongestBackOff);
    // Spread out, so that a restarted server is not met by all its clients at once.
    after(backOff_ * (50 + randomDraw() % 51) / 100, &Connection::connect);
}

void Connection::keepAlive() {
    if (Clock::now() >= deadAt_) return channel_->abort("the server is silent");
    channel_->send(wire::Message{Kind::Ping});
    // Wakes no later than the deadline: with 3 s left it waits 3 s, not 4.
    after(std::min<Clock::duration>(kPingInterval, deadAt_ - Clock::now()), &Connection::keepAlive);
}

void Connection::send(shared_const_buffer encoded) {
    if (state_ == State::LoggedIn) channel_->send(std::move(encoded));
}

void Connection::probe() {
    if (state_ == State::WaitingToRetry) {
        connect();
    } else if (state_ == State::LoggedIn) {
        // Only ever shortens the deadline. The next message from the server restores the full
        // limit.
        deadAt_ = std::min(deadAt_, Clock::now() + kProbeTimeout);
        keepAlive();
    }
}

void Connection::close(std::shared_ptr<void> closed) {
    // Comes first, so that the end of the channel or of a pending handshake is not taken for a
    // failure to retry.
    setState(State::Closed);
    if (request_.completion) std::exchange(request_.completion, nullptr)(QRVLoginCancelled);
    if (!channel_) return;
    closed_ = std::move(closed);
    channel_->closeAfterSending();
}

void Connection::setState(State state) {
    ++timerSerial_;
    timer_.cancel();
    // The listener hears of a disconnection only when a logged-in state is left, so failed
    // attempts and a second close() stay silent.
    if (std::exchange(state_, state) != State::LoggedIn) return;
    if (const auto listener = listener_.lock()) listener->onDisconnected(*this);
}

void Connection::after(Clock::duration delay, void (Connection::*step)()) {
    // The serial also stops a wait that had already expired when it was replaced.
    timer_.expires_after(delay);
    // A cancelled wait still calls its handler. The error code is ignored because the serial
    // decides: each after() and each setState() raises it, which outdates earlier waits.
    timer_.async_wait([self = shared_from_this(), step, serial = ++timerSerial_](boost::system::error_code) {
        if (serial == self->timerSerial_) std::invoke(step, *self);
    });
}

}  // namespace vuder
