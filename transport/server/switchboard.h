#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "server/calldirectory.h"
#include "server/identity.h"
#include "server/relayport.h"
#include "wire/channel.h"

namespace vuder::server {

/// Logs clients in and passes their messages to each other, to the call directory and to the relay.
/// It lives on the server's network thread and must outlive every handler that runs there.
class Switchboard : public RelayPort, private CallDirectory::Listener {
public:
    explicit Switchboard(const Identity& identity) : identity_(identity) {}

    /// Takes a new connection. `remote` names it in the log; `relay` is the address under which it finds the relay.
    void attach(std::shared_ptr<wire::Channel> channel, std::string remote, std::string relay);
    /// Applies the timeouts; to be called about once a second.
    void expire();
    void closeAll();

    void setRelay(RelayPort::Listener* relay) override { relay_ = relay; }
    std::vector<int64_t> members(int64_t sessionId) const override { return calls_.members(sessionId); }
    bool sendTo(int64_t uid, const wire::Message& message) override;

private:
    struct Client {
        std::shared_ptr<wire::Channel> channel;
        std::string remote;
        std::string relay;
        int64_t uid = 0;  ///< 0 until he has logged in.
        int64_t deadlineMs = 0;
    };

    void onMessage(Client& client, const wire::Message& message);
    /// These return false for a message that makes no sense.
    bool onLogin(Client& client, const wire::Json& head);
    bool onSignal(const Client& client, const wire::Json& head);
    void onClosed(std::list<Client>::iterator client, const std::string& reason);
    void makeRoomToLogIn();

    void deliver(const QRVSignalPacket& packet) override;
    void onMembersChanged(int64_t sessionId) override;

    const Identity& identity_;
    CallDirectory calls_{*this};
    RelayPort::Listener* relay_ = nullptr;
    std::list<Client> clients_;  ///< Oldest first.
    std::unordered_map<int64_t, Client*> users_;
    /// The user whose message is being handled, else 0. The signals that it causes are forwarded on his account.
    int64_t speaker_ = 0;
};

}  // namespace vuder::server
