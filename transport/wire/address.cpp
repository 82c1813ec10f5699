#include "wire/address.h"

#include <charconv>

namespace vuder::wire {

std::optional<Address> Address::parse(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);

    uint16_t port = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data() + colon + 1, end, port);
    if (host.empty() || parsed.ec != std::errc() || parsed.ptr != end || port == 0) return std::nullopt;
    return Address{std::string(host), port};
}

std::string Address::toString() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? '[' + host + ']' : host) + ':' + std::to_string(port);
}

}  // namespace vuder::wire
