#pragma once

#include <vuder/vuder.h>

#include <optional>
#include <string>

#include "wire/address.h"

namespace vuder {

/// Where the server is, how to recognise it, and which application calls on it.
struct ServerConfig {
    /// Nothing when the option's connection text is malformed.
    static std::optional<ServerConfig> from(const QRVOption& option);

    wire::Address address;
    /// PEM. Empty to trust the system's authorities.
    std::string certificate;
    std::string appID;
    std::string secret;
};

}  // namespace vuder
