/*
 * Runs the whole server on one io_context and one thread. The constructor sets up the parts and
 * starts the one-second tick that drives the switchboard's timeouts. The first stop signal closes
 * them, and `run` returns once no handler is left to wait for. Media over UDP uses the same
 * address and port number as the TCP front door.
 */
#include "server/server.h"

#include <vuder/log.h>

#include <boost/asio/signal_set.hpp>

#include "server/frontdoor.h"
#include "server/relay/relayservice.h"

namespace vuder::server {
namespace {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;
using Tcp = asio::ip::tcp;

class Server {
public:
    Server(const std::filesystem::path& directory, const wire::Address& address)
        : endpoint_(*Tcp::resolver(context_).resolve(address.host, std::to_string(address.port)).begin()),
          identity_(directory),
          frontDoor_(context_, endpoint_, directory, identity_, switchboard_) {
        stopSignals_.async_wait([this](ErrorCode, int) { stop(); });
        tick();
    }

    /// Returns when `stop` has let everything run out.
    void run() { context_.run(); }

private:
    void tick() {
        if (stopping_) return;
        switchboard_.expire();
        ticker_.expires_after(std::chrono::seconds(1));
        ticker_.async_wait([this](ErrorCode) { tick(); });
    }

    void stop() {
        QRV_TRACE("stopping");
        // Set before the cancel, whose handler runs `tick` once more and must not arm the timer
        // again.
        stopping_ = true;
        ticker_.cancel();
        frontDoor_.close();
        relay_.close();
        switchboard_.closeAll();
    }

    asio::io_context context_{1};
    const Tcp::endpoint endpoint_;
    const Identity identity_;
    Switchboard switchboard_{identity_};
    FrontDoor frontDoor_;
    // Declared after the switchboard, so that it is destroyed first and its destructor still finds
    // the port it unregisters from.
    media::RelayService relay_{context_, {endpoint_.address(), endpoint_.port()}, switchboard_};
    asio::signal_set stopSignals_{context_, SIGTERM, SIGINT};
    asio::steady_timer ticker_{context_};
    bool stopping_ = false;
};

}  // namespace

void serve(const std::filesystem::path& directory, const wire::Address& address,
           const std::function<void()>& listening) {
    Server server(directory, address);
    listening();
    server.run();
}

}  // namespace vuder::server
