/*
 * Stands in for the transport layer in call tests, with no network behind it. Code under test
 * talks to `ScriptedVuder`, which hands out a signal service that records packets and a scripted
 * session for each call. The test reads those records and flips the flags to play the other side.
 * Fields touched from several threads are atomic, guarded or under a mutex.
 */
#pragma once

#include <vuder/signalpacket.h>
#include <vuder/vuder.h>

#include <mutex>
#include <utility>

#include "support/scriptedsession.h"

namespace support {

/// Keeps what is sent, so that a test can play the server and the peers.
class ScriptedSignals : public QRVSignalService {
public:
    using Handler = std::shared_ptr<QRVSignalHandlerProtocol>;

    bool isReady() const override { return ready; }
    // Goes up and down with each pair of calls, so a test can check that the count is back at zero
    // after a call.
    void registerHandler(const Handler&, uint16_t) override { ++subscriptions; }
    void unregisterHandler(const Handler&, uint16_t) override { --subscriptions; }
    void start() override {}
    bool send(const std::shared_ptr<QRVSignalPacket>& packet) override {
        std::lock_guard lock(mutex_);
        // Stores a copy, so later changes to the sender's packet do not alter the record.
        sent_.push_back(*packet);
        return true;
    }
    void notifySignalSilence() override { ++silences; }
    void notifyCallIdle() override { ++idles; }
    void reportLossRateUp(int percent) override { lossRateUp = percent; }

    /// What has been sent since the last time.
    std::vector<QRVSignalPacket> takeSent() {
        std::lock_guard lock(mutex_);
        // Reading and emptying happen under one lock, so a packet sent meanwhile is neither lost
        // nor returned twice.
        return std::exchange(sent_, {});
    }

    std::atomic<bool> ready{true};
    std::atomic<int> subscriptions{0}, silences{0}, idles{0}, lossRateUp{0};

private:
    std::mutex mutex_;
    std::vector<QRVSignalPacket> sent_;
};

/// A transport object without a network, logged in as `kUid`.
class ScriptedVuder : public QRVVuder {
public:
    static constexpr int64_t kUid = 5;

    ScriptedVuder() {
        loginManager = std::make_shared<Login>();
        // Member initialisers run before this body, so `signals` already exists although it is
        // declared further down.
        signalService = signals;
        networkState = std::make_shared<QRVNetworkState>();
    }

    void registerWithOption(const QRVOption& registered, const std::string&) override { option = registered; }
    std::string appID() const override { return option.load().appID; }
    std::string workDirectory() const override { return {}; }
    std::vector<std::string> selectedUdpRelays() const override { return {"relay:1"}; }
    std::shared_ptr<QRVTransportSession> newTransportSession(int64_t, std::vector<std::string>, int) override {
        // Replaces the former session, which then lives only as long as its other holders keep it.
        session = std::make_shared<ScriptedSession>(kUid);
        return session.load();
    }
    void close() override { signals->ready = false; }

    const std::shared_ptr<ScriptedSignals> signals = std::make_shared<ScriptedSignals>();
    QRVGuarded<QRVOption> option;
    /// That of the latest call.
    QRVGuarded<std::shared_ptr<ScriptedSession>> session;

private:
    struct Login : QRVLoginManager {
        // Completes before `login()` returns and ignores the id passed in; the account is `kUid`
        // whatever was asked for.
        void login(int64_t, std::string, std::function<void(int)> completion) override { completion(QRVLoginOk); }
        QRVAccount currentAccount() const override { return {.uid = kUid}; }
    };
};

}  // namespace support
