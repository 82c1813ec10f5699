#pragma once

#include <vuder/login.h>

#include <functional>
#include <memory>

#include "client/serverconfig.h"
#include "wire/https.h"

namespace vuder {

/// Gets a stream with `QRVLoginOk`, else why there is none.
using TlsConnected = std::function<void(QRVLoginResult result, std::unique_ptr<wire::TlsStream> stream)>;

/// Connects to the server and verifies it, within a few seconds. Called, and calls back, on the network thread.
void connectTls(const ServerConfig& server, TlsConnected done);

}  // namespace vuder
