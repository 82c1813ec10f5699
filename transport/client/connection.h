#pragma once

#include <vuder/login.h>

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/serverconfig.h"
#include "wire/channel.h"

namespace vuder {

class Connection;

struct ConnectionListener {
    virtual ~ConnectionListener() = default;
    /// The call to name to the server at login, or 0.
    virtual int64_t currentCall() const = 0;
    virtual void onLoggedIn(const Connection& source, const QRVAccount& account, std::vector<std::string> relays) = 0;
    virtual void onDisconnected(const Connection& source) = 0;
    virtual void onMessage(wire::Message message) = 0;
};

/// One login: connects, and once that has succeeded keeps the user connected until it is closed.
/// It lives on the network thread, and so do the calls to its listener.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    struct Request {
        ServerConfig server;
        QRVAccount account;
        bool logSteps = false;
        /// Gets the result of the first attempt.
        std::function<void(int)> completion;
    };

    Connection(Request request, std::weak_ptr<ConnectionListener> listener);

    void connect();
    /// What `connect` goes on with, once it has a channel to the server.
    void logIn(std::shared_ptr<wire::Channel> channel);
    /// Dropped while not logged in.
    void send(shared_const_buffer encoded);
    /// Reconnects at once if waiting to, and gives a connection that seems alive a short time to prove it.
    void probe();
    void setLossy(bool lossy) { lossy_ = lossy; }
    /// `closed` is released when what was queued has been sent, or cannot be.
    void close(std::shared_ptr<void> closed);

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Connecting, LoggingIn, LoggedIn, WaitingToRetry, Closed };

    void onMessage(wire::Message message);
    void onLoginResult(const wire::Json& head);
    void onChannelClosed(const std::string& reason);
    void attemptFailed(int result);
    void keepAlive();
    void setState(State state);
    /// Replaces the step that was waiting.
    void after(Clock::duration delay, void (Connection::*step)());

    Request request_;
    const std::weak_ptr<ConnectionListener> listener_;
    State state_ = State::Connecting;
    std::shared_ptr<wire::Channel> channel_;
    boost::asio::steady_timer timer_;
    uint64_t timerSerial_ = 0;
    Clock::duration backOff_{};
    Clock::time_point deadAt_;
    int64_t loginSentMs_ = 0;
    int refusal_ = QRVLoginServerUnreachable;
    bool lossy_ = false;
    std::shared_ptr<void> closed_;
};

}  // namespace vuder
