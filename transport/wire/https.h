#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <cstddef>

namespace vuder::wire {

/// The server has one TCP port. A request on it is either an upload or the upgrade to a `Channel`.
using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

constexpr const char* kChannelTarget = "/v1/connect";

/// An upload is a POST to this prefix followed by the folder that it is stored in.
constexpr const char* kUploadPrefix = "/v1/upload/";
constexpr const char* kReportsFolder = "reports";
constexpr const char* kFramesFolder = "frames";
constexpr const char* kLogsFolder = "logs";
constexpr size_t kMaxUploadSize = 32 * 1024 * 1024;
/// The most of an HTTP header, or of a chunk's, that is buffered.
constexpr size_t kMaxHttpHeadSize = 16 * 1024;

/// The header fields that carry an upload's account.
constexpr const char* kUidField = "X-Vuder-Uid";
constexpr const char* kTokenField = "X-Vuder-Token";

/// Ends every operation that is pending on the stream, without the TLS farewell.
inline void closeSocket(TlsStream& stream) {
    boost::system::error_code ignored;
    stream.next_layer().close(ignored);
}

}  // namespace vuder::wire
