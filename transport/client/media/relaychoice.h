#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "wire/address.h"

namespace vuder::media {

/// Where to look for the relay, in order. The server's own is where the client reached the server, whatever the server
/// calls it. `offered` may have come from a peer, who must not be able to aim the client's media at a stranger.
inline std::vector<wire::Address> chooseRelays(const wire::Address& server, const std::vector<std::string>& offered,
                                               const std::vector<std::string>& fallback) {
    std::vector<wire::Address> relays{server};
    for (const std::string& relay : fallback) {
        const auto address = wire::Address::parse(relay);
        if (address && std::ranges::count(offered, relay) > 0 && std::ranges::count(relays, *address) == 0)
            relays.push_back(*address);
    }
    return relays;
}

}  // namespace vuder::media
