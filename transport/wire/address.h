#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vuder::wire {

constexpr std::string_view kDefaultServer = "127.0.0.1:19001";

/// A host name or IP address with a port, written "host:port" or "[v6 address]:port".
struct Address {
    std::string host;
    uint16_t port = 0;

    static std::optional<Address> parse(std::string_view text);
    std::string toString() const;

    bool operator==(const Address&) const = default;
};

}  // namespace vuder::wire
