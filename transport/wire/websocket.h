#pragma once

#include <boost/beast/http/message.hpp>

#include "wire/channel.h"
#include "wire/https.h"

namespace vuder::wire {

// Both give a channel whose `start` makes the WebSocket handshake; what is sent meanwhile waits for it.

std::shared_ptr<Channel> clientChannel(std::unique_ptr<TlsStream> stream, std::string host);
std::shared_ptr<Channel> serverChannel(std::unique_ptr<TlsStream> stream, boost::beast::http::request_header<> upgrade);

}  // namespace vuder::wire
