#include "client/tlsconnector.h"

#include <openssl/pem.h>
#include <vuder/log.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>

#include "client/network.h"

namespace vuder {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using ErrorCode = boost::system::error_code;
using Tcp = asio::ip::tcp;

constexpr std::chrono::seconds kConnectTimeout{10};

std::shared_ptr<X509> parseCertificate(const std::string& pem) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new_mem_buf(pem.c_str(), -1), BIO_free);
    return {PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr), X509_free};
}

/// The very certificate that the host named is good under any address. Any other must also carry the server's name.
auto serverCheck(std::shared_ptr<X509> named, const std::string& host) {
    return [named = std::move(named), host](bool chainIsSound, ssl::verify_context& context) {
        if (named && X509_cmp(named.get(), X509_STORE_CTX_get0_cert(context.native_handle())) == 0) return chainIsSound;
        return ssl::host_name_verification(host)(chainIsSound, context);
    };
}

/// Null when the certificate to trust cannot be read.
std::unique_ptr<wire::TlsStream> makeStream(const ServerConfig& server) {
    ssl::context context(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    ErrorCode error;
    std::shared_ptr<X509> named;
    if (server.certificate.empty()) {
        context.set_default_verify_paths(error);
    } else if (named = parseCertificate(server.certificate); named) {
        context.add_certificate_authority(asio::buffer(server.certificate), error);
    } else {
        return nullptr;
    }
    if (error) return nullptr;

    auto stream = std::make_unique<wire::TlsStream>(networkContext(), context);
    stream->set_verify_mode(ssl::verify_peer);
    stream->set_verify_callback(serverCheck(std::move(named), server.address.host));
    return stream;
}

class Connector : public std::enable_shared_from_this<Connector> {
public:
    Connector(std::unique_ptr<wire::TlsStream> stream, TlsConnected done)
        : stream_(std::move(stream)), done_(std::move(done)) {}

    void start(const wire::Address& address) {
        deadline_.async_wait([self = shared_from_this()](ErrorCode cancelled) {
            if (!cancelled) self->fail(asio::error::timed_out);
        });
        ErrorCode notNumeric;
        if (const auto ip = asio::ip::make_address(address.host, notNumeric); !notNumeric) {
            return connect({{ip, address.port}});
        }
        SSL_set_tlsext_host_name(stream_->native_handle(), address.host.c_str());
        resolver_.async_resolve(address.host, std::to_string(address.port),
                                [self = shared_from_this()](ErrorCode error, const Tcp::resolver::results_type& found) {
                                    if (self->goesOn(error)) self->connect({found.begin(), found.end()});
                                });
    }

private:
    void connect(const std::vector<Tcp::endpoint>& endpoints) {
        asio::async_connect(stream_->next_layer(), endpoints, [self = shared_from_this()](ErrorCode error, auto) {
            if (self->goesOn(error)) self->handshake();
        });
    }

    void handshake() {
        stream_->async_handshake(ssl::stream_base::client, [self = shared_from_this()](ErrorCode error) {
            if (!self->goesOn(error)) return;
            self->deadline_.cancel();
            std::exchange(self->done_, nullptr)(QRVLoginOk, std::move(self->stream_));
        });
    }

    bool goesOn(ErrorCode error) {
        if (error) fail(error);
        return done_ != nullptr;
    }

    void fail(ErrorCode error) {
        if (!done_) return;
        QRV_WARN("cannot connect to the server: %s", error.message().c_str());
        deadline_.cancel();
        resolver_.cancel();
        wire::closeSocket(*stream_);
        const bool untrusted = SSL_get_verify_result(stream_->native_handle()) != X509_V_OK;
        std::exchange(done_, nullptr)(untrusted ? QRVLoginUntrustedCertificate : QRVLoginServerUnreachable, nullptr);
    }

    std::unique_ptr<wire::TlsStream> stream_;
    TlsConnected done_;
    Tcp::resolver resolver_{networkContext()};
    asio::steady_timer deadline_{networkContext(), kConnectTimeout};
};

}  // namespace

void connectTls(const ServerConfig& server, TlsConnected done) {
    auto stream = makeStream(server);
    if (!stream) return done(QRVLoginBadOption, nullptr);
    std::make_shared<Connector>(std::move(stream), std::move(done))->start(server.address);
}

}  // namespace vuder
