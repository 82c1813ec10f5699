#pragma once

#include <filesystem>
#include <functional>

#include "wire/address.h"

namespace vuder::server {

/// Serves logins, signals, uploads and media on the calling thread until SIGTERM or SIGINT.
/// `listening` is called once clients can connect. Throws when the server cannot start.
void serve(const std::filesystem::path& directory, const wire::Address& address,
           const std::function<void()>& listening);

}  // namespace vuder::server
