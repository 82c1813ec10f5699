#pragma once

#include <vuder/dispatch.h>
#include <vuder/login.h>
#include <vuder/signalservice.h>

#include <deque>
#include <mutex>

#include "client/connection.h"
#include "client/mediaport.h"
#include "client/serverconfig.h"

namespace vuder {

/// A client's link to its server, in the three roles that share it: login, signals and the media sessions' control.
/// Thread-safe. The connection itself lives on the network thread; hosts are called on the delivery queue.
class Link : public QRVLoginManager,
             public QRVSignalService,
             public MediaPort,
             public ConnectionListener,
             public std::enable_shared_from_this<Link> {
public:
    ~Link() override;

    void setServer(std::optional<ServerConfig> server);
    std::optional<ServerConfig> server() const;
    /// Names the call to the server whenever the connection is made again.
    void enterCall(int64_t sessionId);
    /// Returns when what was queued has been sent, or after a short time.
    void close();

    // QRVLoginManager
    void login(int64_t uid, std::string token, std::function<void(int)> completion) override;
    QRVAccount currentAccount() const override;

    // QRVSignalService
    bool isReady() const override;
    void registerHandler(const std::shared_ptr<QRVSignalHandlerProtocol>& handler, uint16_t category) override;
    void unregisterHandler(const std::shared_ptr<QRVSignalHandlerProtocol>& handler, uint16_t category) override;
    void start() override;
    bool send(const std::shared_ptr<QRVSignalPacket>& packet) override;
    void notifySignalSilence() override;
    void notifyCallIdle() override;
    void reportLossRateUp(int percent) override;

    // MediaPort
    void addMediaListener(std::weak_ptr<Listener> listener) override;
    bool sendMessage(const wire::Message& message) override;
    int64_t ownUid() const override { return currentUid(); }
    std::optional<int64_t> peerOf(int64_t sessionId) const override;
    wire::Address serverAddress() const override;
    /// What the server calls its own relays.
    std::vector<std::string> serverRelays() const;

    // ConnectionListener
    int64_t currentCall() const override;
    void onLoggedIn(const Connection& source, const QRVAccount& account, std::vector<std::string> relays) override;
    void onDisconnected(const Connection& source) override;
    void onMessage(wire::Message message) override;

private:
    struct Registration {
        std::weak_ptr<QRVSignalHandlerProtocol> handler;
        uint16_t category;
    };

    /// Makes `next` the connection, and closes the one before it. `closed` is released when that is done.
    bool replaceConnection(std::shared_ptr<Connection> next, std::shared_ptr<void> closed);
    void withConnection(std::function<void(Connection&)> task) const;
    void notePeer(const QRVSignalPacket& packet, int64_t peer);
    void deliver(const QRVSignalPacket& packet);
    std::vector<std::shared_ptr<Listener>> mediaListeners();
    QRVDispatch::Queue deliveryQueue();

    mutable std::mutex mutex_;
    std::optional<ServerConfig> server_;
    std::shared_ptr<Connection> connection_;
    bool ready_ = false;
    QRVAccount account_;
    std::vector<std::string> relays_;
    int64_t currentCall_ = 0;
    /// Session id and peer of the latest one-to-one calls.
    std::deque<std::pair<int64_t, int64_t>> peers_;

    bool started_ = false;
    QRVDispatch::Queue deliveryQueue_;
    std::atomic<size_t> undeliveredBytes_{0};
    std::vector<Registration> handlers_;
    std::vector<std::weak_ptr<Listener>> mediaListeners_;
};

}  // namespace vuder
