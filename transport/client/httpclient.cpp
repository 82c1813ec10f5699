/*
 * Posts call reports, frame data and log files to the configured server over TLS, each as one
 * HTTP/1.1 request. `HttpClient` builds the request, on the caller's thread or for files on its
 * own queue, and hands it to an `Upload` on the network thread. There the upload connects, writes
 * and reads, kept alive by the handler of its pending step, and at the end gives the outcome to
 * the callback on the client's queue. The server is looked up for each request, so a new
 * configuration applies to the next upload and not to one under way.
 */
#include "client/httpclient.h"

#include <vuder/dispatch.h>
#include <vuder/log.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <filesystem>
#include <fstream>

#include "client/network.h"
#include "client/tlsconnector.h"
#include "wire/message.h"

namespace vuder {
namespace {

namespace http = boost::beast::http;
using ErrorCode = boost::system::error_code;
using Callback = QRVHttpApi::Callback;

// Covers the write and the read together, counted from when the TLS connection is made.
constexpr std::chrono::seconds kTransferTimeout{120};

// Each failure reaches the callback with status 0 and no JSON, even if part of an answer had
// arrived. An empty callback is allowed.
void reportFailure(const QRVDispatch::Queue& queue, Callback callback, int error) {
    QRVDispatch::sharedInst()->runOnQueue(queue, [callback = std::move(callback), error] {
        if (callback) callback(nullptr, 0, shared_const_buffer::EMPTY, error);
    });
}

/// One request on a connection of its own. It lives on the network thread and calls back on `queue`.
class Upload : public std::enable_shared_from_this<Upload> {
public:
    Upload(http::request<http::string_body> request, QRVDispatch::Queue queue, Callback callback)
        : request_(std::move(request)), queue_(std::move(queue)), callback_(std::move(callback)) {}

    // The object must already be owned by a shared_ptr. The caller's pointer goes away after this
    // call, and from then on `self` in the handlers is what keeps the upload alive.
    void start(const ServerConfig& server) {
        connectTls(server, [self = shared_from_this()](int result, auto stream) {
            using Api = QRVHttpApi;
            // Only a malformed configuration is told apart. Any other result without a stream, be
            // it an unreachable server or an untrusted certificate, becomes NetworkError.
            if (!stream) return self->fail(result == QRVLoginBadOption ? Api::BadOption : Api::NetworkError);
            self->stream_ = std::move(stream);
            self->write();
        });
    }

private:
    void write() {
        deadline_.expires_after(kTransferTimeout);
        deadline_.async_wait([self = shared_from_this()](ErrorCode cancelled) {
            // Closing the socket makes the pending write or read end with an error, so the failure
            // is reported by `read` and not from here.
            if (!cancelled) wire::closeSocket(*self->stream_);
        });
        // A server that refuses a request answers without reading its body, so a failed write may have an answer too.
        http::async_write(*stream_, request_, [self = shared_from_this()](ErrorCode, size_t) { self->read(); });
    }

    void read() {
        http::async_read(*stream_, buffer_, response_, [self = shared_from_this()](ErrorCode error, size_t) {
            // Without this the timer's handler would keep the upload, and its `exitDelay_`, until
            // the full 120 seconds had passed.
            self->deadline_.cancel();
            // Any complete answer counts as a success here, even one with status 404 or 500. The
            // callback gets the status and has to judge it.
            if (!error) return self->succeed();
            QRV_WARN("upload failed: %s", error.message().c_str());
            self->fail(QRVHttpApi::NetworkError);
        });
    }

    void succeed() {
        const int status = static_cast<int>(response_.result_int());
        // The body is parsed on the queue, so a long answer does not hold up the network thread.
        QRVDispatch::sharedInst()->runOnQueue(
            queue_, [callback = std::exchange(callback_, nullptr), status, text = std::move(response_.body())] {
                if (!callback) return;
                const auto json = std::make_shared<wire::Json>(wire::parseJson(text));
                if (!json->is_discarded()) return callback(json, status, json, QRVHttpApi::NoError);
                // An answer that is not JSON is no error: the callback gets its raw bytes and a
                // null JSON pointer.
                callback(nullptr, status, shared_const_buffer(text.data(), text.size()), QRVHttpApi::NoError);
            });
    }

    void fail(int error) { reportFailure(queue_, std::exchange(callback_, nullptr), error); }

    // Taken when the upload is made, before it reaches the network thread, and released with the
    // last handler that holds the upload.
    const std::shared_ptr<void> exitDelay_ = delayExit();
    http::request<http::string_body> request_;
    const QRVDispatch::Queue queue_;
    Callback callback_;
    // Null until `connectTls` succeeds. `write` and the steps after it rely on it being set.
    std::unique_ptr<wire::TlsStream> stream_;
    boost::asio::steady_timer deadline_{networkContext()};
    // Bounds the bytes received but not yet parsed, not the whole answer, as the body moves on
    // into `response_` while it arrives.
    boost::beast::flat_buffer buffer_{wire::kMaxHttpHeadSize};
    http::response<http::string_body> response_;
};

// Checks the size before taking memory for the content. An empty file gives an empty string, which
// is not a failure.
std::optional<std::string> readUpload(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > wire::kMaxUploadSize) return std::nullopt;
    std::string content(size, '\0');
    // A file that shrank after its size was taken makes the read fall short and fail; one that
    // grew is cut at the size first seen.
    if (!std::ifstream(path, std::ios::binary).read(content.data(), std::ssize(content))) return std::nullopt;
    return content;
}

// Must be owned by a shared_ptr, since reading a file keeps the client alive on the queue. An
// `Upload` has its own copies of all it needs and may outlive the client.
class HttpClient : public QRVHttpApi, public std::enable_shared_from_this<HttpClient> {
public:
    explicit HttpClient(std::function<std::optional<ServerConfig>()> server) : server_(std::move(server)) {}

    void postCallData(const QRVAccount& account, const std::string& body, Callback callback) override {
        post(wire::kReportsFolder, account, body, std::move(callback));
    }

    void postFrameData(const QRVAccount& account, const std::string& body, Callback callback) override {
        post(wire::kFramesFolder, account, body, std::move(callback));
    }

    void apiUploadFile(const QRVAccount& account, const std::string& path, Callback callback) override {
        // Reading on the queue spares the caller the wait for the disk.
        QRVDispatch::sharedInst()->runOnQueue(queue(), [self = shared_from_this(), account, path, callback] {
            auto content = readUpload(path);
            if (content) return self->post(wire::kLogsFolder, account, std::move(*content), callback);
            QRV_WARN("cannot upload %s: it is unreadable or too large", path.c_str());
            reportFailure(self->queue(), callback, FileError);
        });
    }

private:
    void post(const char* folder, const QRVAccount& account, std::string body, Callback callback) {
        // Runs on the caller's thread for reports and frames but on the queue for files, so
        // `server_` must bear calls from different threads.
        const auto server = server_();
        // A line break would end the header field early and turn the rest of the token into header
        // lines of its own.
        const bool tokenFitsHeader =
            account.token.size() < 1024 && account.token.find_first_of("\r\n") == std::string::npos;
        if (!server || !tokenFitsHeader) return reportFailure(queue(), std::move(callback), BadOption);

        constexpr int kHttp11 = 11;
        http::request<http::string_body> request(http::verb::post, wire::kUploadPrefix + std::string(folder), kHttp11,
                                                 std::move(body));
        request.set(http::field::host, server->address.toString());
        request.set(wire::kUidField, std::to_string(account.uid));
        request.set(wire::kTokenField, account.token);
        // Sets Content-Length from the body, so the body has to be in place by now.
        request.prepare_payload();
        auto upload = std::make_shared<Upload>(std::move(request), queue(), std::move(callback));
        runOnNetwork([upload = std::move(upload), server] { upload->start(*server); });
    }

    const QRVDispatch::Queue& queue() {
        // Callers on different threads may get here first at the same time; `call_once` makes them
        // share one queue.
        std::call_once(queueMade_, [this] { queue_ = QRVDispatch::sharedInst()->createQueue(); });
        return queue_;
    }

    const std::function<std::optional<ServerConfig>()> server_;
    std::once_flag queueMade_;
    QRVDispatch::Queue queue_;
};

}  // namespace

std::shared_ptr<QRVHttpApi> makeHttpClient(std::function<std::optional<ServerConfig>()> server) {
    return std::make_shared<HttpClient>(std::move(server));
}

}  // namespace vuder
