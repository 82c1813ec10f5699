/*
 * Accepts TCP connections and leads each through a TLS handshake and the head of one HTTP request.
 * An upgrade passes the stream on to the switchboard; an upload is checked for account, size and
 * room, read into memory, stored on the disk queue and answered. The pending handlers of a Visit
 * own it, while the door keeps weak pointers only, so a Visit is destroyed once it waits for
 * nothing more. A deadline closes the socket of a Visit that takes too long, which makes its
 * pending handler fail and let go.
 */
#include "server/frontdoor.h"

#include <vuder/log.h>

#include <algorithm>
#include <boost/asio/read_until.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <charconv>
#include <map>

#include "server/uploadstore.h"
#include "wire/address.h"
#include "wire/websocket.h"

namespace vuder::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using ErrorCode = boost::system::error_code;
using Tcp = asio::ip::tcp;

namespace {

constexpr auto kRequestTimeout = 10s;
constexpr auto kUploadTimeout = 120s;
constexpr size_t kMaxVisits = 256;
/// Bodies are held in memory until they are stored.
constexpr size_t kMaxUploadBytesUnderWay = 8 * wire::kMaxUploadSize;
/// A user who begins uploads and never ends them leaves room for the others.
constexpr size_t kMaxUploadBytesPerUser = 2 * wire::kMaxUploadSize;
// Bounds uploads too small to reach the byte limit. Recognised uploaders are never dismissed to
// make room, so without it one user could fill all the visits.
constexpr size_t kMaxUploadsPerUser = 16;

std::string addressText(const Tcp::endpoint& endpoint) {
    return wire::Address{endpoint.address().to_string(), endpoint.port()}.toString();
}

// Beast's string_view need not be the standard one. The result points to the same characters and
// must not outlive them.
std::string_view view(boost::beast::string_view text) {
    return {text.data(), text.size()};
}

}  // namespace

/// One connection, from its handshake until its request has been answered or handed on.
class FrontDoor::Visit : public std::enable_shared_from_this<Visit> {
public:
    Visit(FrontDoor& door, Tcp::socket socket)
        : door_(door), stream_(std::make_unique<wire::TlsStream>(std::move(socket), door.tls_)) {
        // A peer that is already gone leaves an empty endpoint here instead of an exception.
        ErrorCode ignored;
        const Tcp::endpoint remote = stream_->next_layer().remote_endpoint(ignored);
        host_ = remote.address();
        remote_ = addressText(remote);
        local_ = addressText(stream_->next_layer().local_endpoint(ignored));
        parser_.body_limit(wire::kMaxUploadSize);
    }

    void start() {
        // One deadline spans the handshake and the whole header, since neither awaitHeader nor
        // readHeader renews it.
        allow(kRequestTimeout);
        stream_->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](ErrorCode error) {
            if (self->succeeded(error)) self->awaitHeader();
        });
    }

    void dismiss() {
        // The stream is null once the switchboard has it. While the disk queue works the socket
        // stays open, so that the result can still be answered; a deadline that passes meanwhile
        // does nothing.
        if (stream_ && !storing_) wire::closeSocket(*stream_);
    }

    const asio::ip::address& host() const { return host_; }
    /// Both are 0 unless this is the upload of a user who has been recognised.
    int64_t uploader() const { return uploader_; }
    size_t uploadSize() const { return uploadSize_; }

private:
    // The parser's own limit does not hold for a header that comes a field at a time.
    void awaitHeader() {
        // Fails once the limit is reached without a blank line, so a client cannot send header
        // fields without end.
        asio::async_read_until(*stream_, asio::dynamic_buffer(head_, wire::kMaxHttpHeadSize), "\r\n\r\n",
                               [self = shared_from_this()](ErrorCode error, size_t) {
                                   if (self->succeeded(error)) self->readHeader();
                               });
    }

    void readHeader() {
        // The text may run past the blank line into the body, so all of it goes to the parser's
        // buffer. Both have the same limit, so prepare has room for it.
        buffer_.commit(asio::buffer_copy(buffer_.prepare(head_.size()), asio::buffer(head_)));
        http::async_read_header(*stream_, buffer_, parser_, [self = shared_from_this()](ErrorCode error, size_t) {
            // Tested before succeeded, which would treat it as a broken connection and leave the
            // client without an answer.
            if (error == http::error::body_limit) return self->answer(http::status::payload_too_large);
            if (self->succeeded(error)) self->route();
        });
    }

    void route() {
        const auto& request = parser_.get();
        if (request.target() == wire::kChannelTarget) {
            // Nothing waits on this Visit afterwards, since the timer holds it weakly, so it ends
            // here and its deadline with it.
            return door_.switchboard_.attach(wire::serverChannel(std::move(stream_), request.base()), remote_, local_);
        }
        const auto folder = uploadFolder(view(request.target()));
        if (!folder || request.method() != http::verb::post) return answer(http::status::not_found);

        const auto uidText = request[wire::kUidField];
        int64_t uid = 0;
        // Text that is no number leaves the uid at 0, which checkAccount refuses.
        std::from_chars(uidText.data(), uidText.data() + uidText.size(), uid);
        if (door_.identity_.checkAccount(uid, view(request[wire::kTokenField])) != QRVLoginOk) {
            return answer(http::status::unauthorized);
        }
        // An upload that does not state its length is counted at the largest size allowed.
        const size_t size = parser_.content_length().value_or(wire::kMaxUploadSize);
        if (size > wire::kMaxUploadSize) return answer(http::status::payload_too_large);
        // Asked before uploader_ and uploadSize_ are set, or this Visit would be counted twice:
        // once as the newcomer and once from the list.
        if (!door_.hasRoomForUpload(uid, size)) return answer(http::status::service_unavailable);
        uploader_ = uid;
        uploadSize_ = size;
        readBody(*folder);
    }

    void readBody(const std::string& folder) {
        // Setting the timer anew cancels the earlier wait, so the body has its own time, counted
        // from the end of the header.
        allow(kUploadTimeout);
        http::async_read(*stream_, buffer_, parser_, [self = shared_from_this(), folder](ErrorCode error, size_t) {
            if (self->succeeded(error)) self->store(folder);
        });
    }

    // On the disk queue, since this thread also relays the media.
    void store(const std::string& folder) {
        storing_ = true;
        // The work guard keeps the context running while the upload is on the disk queue;
        // otherwise it could run out of work and the answer would never be sent.
        auto task = [self = shared_from_this(), folder, work = asio::make_work_guard(door_.context_)]() mutable {
            const bool stored =
                storeUpload(self->door_.directory_, folder, self->uploader_, self->parser_.get().body());
            // Moving self along gives up the disk queue's hold on the Visit, so its socket and
            // timer are used and destroyed on the network thread.
            asio::post(work.get_executor(), [self = std::move(self), stored] {
                self->storing_ = false;
                self->answer(stored ? http::status::ok : http::status::internal_server_error);
            });
        };
        QRVDispatch::sharedInst()->runOnQueue(door_.diskQueue_, std::move(task));
    }

    void answer(http::status status) {
        if (status != http::status::ok) QRV_WARN("answered %s with %d", remote_.c_str(), static_cast<int>(status));
        allow(kRequestTimeout);
        response_.result(status);
        response_.keep_alive(false);
        response_.set(http::field::content_type, "application/json");
        response_.body() = status == http::status::ok ? R"({"stored":true})" : R"({"stored":false})";
        response_.prepare_payload();
        // The handler does nothing but keep the Visit, and with it the response and the stream,
        // alive until the write is over.
        http::async_write(*stream_, response_, [self = shared_from_this()](ErrorCode, size_t) {});
    }

    bool succeeded(ErrorCode error) const {
        if (error) QRV_WARN("the connection of %s is closed: %s", remote_.c_str(), error.message().c_str());
        return !error;
    }

    void allow(std::chrono::seconds time) {
        deadline_.expires_after(time);
        // Held weakly, or every finished Visit would linger until its deadline. A cancelled wait
        // means that a later deadline has replaced this one.
        deadline_.async_wait([weak = weak_from_this()](ErrorCode cancelled) {
            if (const auto self = weak.lock(); self && !cancelled) self->dismiss();
        });
    }

    FrontDoor& door_;
    std::unique_ptr<wire::TlsStream> stream_;
    asio::ip::address host_;
    std::string remote_;
    std::string local_;
    asio::steady_timer deadline_{door_.context_};
    std::string head_;
    boost::beast::flat_buffer buffer_{wire::kMaxHttpHeadSize};
    http::request_parser<http::string_body> parser_;
    http::response<http::string_body> response_;
    int64_t uploader_ = 0;
    size_t uploadSize_ = 0;
    bool storing_ = false;
};

FrontDoor::FrontDoor(asio::io_context& context, const Tcp::endpoint& endpoint, std::filesystem::path directory,
                     const Identity& identity, Switchboard& switchboard)
    : context_(context),
      directory_(std::move(directory)),
      identity_(identity),
      switchboard_(switchboard),
      acceptor_(context, endpoint) {
    SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
    tls_.use_certificate_chain(asio::buffer(identity.certificate));
    tls_.use_private_key(asio::buffer(identity.privateKey), asio::ssl::context::pem);
    // Comes last, since each Visit makes its stream from tls_, which must have its certificate and
    // key by then.
    accept();
}

void FrontDoor::accept() {
    // The pause timer calls this even when its wait was cancelled, so the check is what stops the
    // loop after close.
    if (!acceptor_.is_open()) return;
    acceptor_.async_accept([this](ErrorCode error, Tcp::socket socket) {
        if (!acceptor_.is_open()) return;
        if (!error) {
            admit(std::move(socket));
            return accept();
        }
        // Out of descriptors, most likely; trying again at once would spin.
        QRV_WARN("cannot accept a connection: %s", error.message().c_str());
        pause_.expires_after(100ms);
        pause_.async_wait([this](ErrorCode) { accept(); });
    });
}

void FrontDoor::admit(Tcp::socket socket) {
    // Finished visits leave expired entries behind, which are cleared only here; the count below
    // is then that of living ones.
    std::erase_if(visits_, [](const auto& visit) { return visit.expired(); });
    // When every visit belongs to a recognised uploader, none is dismissed and the new socket
    // closes as it goes out of scope.
    if (visits_.size() >= kMaxVisits && !dismissStranger()) return;
    const auto visit = std::make_shared<Visit>(*this, std::move(socket));
    visits_.push_back(visit);
    visit->start();
}

// The oldest of the host that has the most goes: neither idle connections nor a flood then lock real users out.
bool FrontDoor::dismissStranger() {
    std::map<asio::ip::address, std::vector<decltype(visits_)::iterator>> byHost;
    for (auto entry = visits_.begin(); entry != visits_.end(); ++entry) {
        // Walking from the oldest entry keeps each host's list in order of age, so its front is
        // the oldest. With 200 visits from one host and 56 from another, the first host loses its
        // oldest.
        if (const auto visit = entry->lock(); visit && visit->uploader() == 0) byHost[visit->host()].push_back(entry);
    }
    if (byHost.empty()) return false;
    const auto busiest = std::ranges::max_element(byHost, {}, [](const auto& host) { return host.second.size(); });
    const auto oldest = busiest->second.front();
    oldest->lock()->dismiss();
    visits_.erase(oldest);
    return true;
}

// The sums start with the newcomer: a user with 15 uploads under way may begin one more, and with
// 16 none. Sizes count in full as soon as they are admitted, not as bytes arrive, and until the
// Visit is gone.
bool FrontDoor::hasRoomForUpload(int64_t uid, size_t size) const {
    size_t allBytes = size;
    size_t ownBytes = size;
    size_t ownCount = 1;
    for (const auto& entry : visits_) {
        const auto visit = entry.lock();
        if (!visit) continue;
        allBytes += visit->uploadSize();
        if (visit->uploader() != uid) continue;
        ownBytes += visit->uploadSize();
        ++ownCount;
    }
    return allBytes <= kMaxUploadBytesUnderWay && ownBytes <= kMaxUploadBytesPerUser && ownCount <= kMaxUploadsPerUser;
}

void FrontDoor::close() {
    acceptor_.close();
    for (const auto& entry : visits_) {
        if (const auto visit = entry.lock()) visit->dismiss();
    }
}

}  // namespace vuder::server
