#pragma once

#include <vuder/httpapi.h>

#include <functional>
#include <memory>
#include <optional>

#include "client/serverconfig.h"

namespace vuder {

/// Uploads to whichever server `server` names at the time of each request.
std::shared_ptr<QRVHttpApi> makeHttpClient(std::function<std::optional<ServerConfig>()> server);

}  // namespace vuder
