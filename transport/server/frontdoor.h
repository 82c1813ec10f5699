#pragma once

#include <vuder/dispatch.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <list>
#include <memory>

#include "server/identity.h"
#include "server/switchboard.h"
#include "wire/https.h"

namespace vuder::server {

/// The TCP port. After the TLS handshake a connection makes one request: an upload, which is served here, or the
/// upgrade that hands it to the switchboard. It lives on the server's network thread.
class FrontDoor {
public:
    /// Throws when the endpoint cannot be bound.
    FrontDoor(boost::asio::io_context& context, const boost::asio::ip::tcp::endpoint& endpoint,
              std::filesystem::path directory, const Identity& identity, Switchboard& switchboard);

    /// Accepts no more and drops the requests under way, except those that are being stored.
    void close();

private:
    class Visit;

    void accept();
    void admit(boost::asio::ip::tcp::socket socket);
    /// False when there is none.
    bool dismissStranger();
    bool hasRoomForUpload(int64_t uid, size_t size) const;

    boost::asio::io_context& context_;
    const std::filesystem::path directory_;
    const Identity& identity_;
    Switchboard& switchboard_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer pause_{context_};
    const QRVDispatch::Queue diskQueue_ = QRVDispatch::sharedInst()->createQueue();
    std::list<std::weak_ptr<Visit>> visits_;  ///< Oldest first.
};

}  // namespace vuder::server
