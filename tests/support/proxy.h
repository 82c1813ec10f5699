#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "support/linkshaper.h"
#include "support/testserver.h"

namespace support {

/// A bad network in front of a server: forwards TCP and UDP from one loopback port, on a thread of its own. The clients
/// may be other processes; those behind one proxy share its link. Datagrams meet all the conditions, TCP only the delay
/// and the blackout, during which it stalls. Thread-safe.
class Proxy {
public:
    enum class Direction { Up, Down };
    using Tap = std::function<void(Direction direction, std::span<const uint8_t> datagram)>;

    explicit Proxy(uint16_t serverPort, uint32_t seed = 1);
    ~Proxy();

    uint16_t port() const;
    /// The profile with this proxy as its server.
    Profile route(Profile profile) const;

    void set(const Conditions& both) { set(both, both); }
    void set(const Conditions& up, const Conditions& down);

    /// Sees every datagram before the conditions do, on the proxy's thread. It must not call the proxy.
    void tap(Tap tap);
    /// Sends a datagram as if it were the latest client's, or the server's to that client.
    void inject(Direction direction, std::span<const uint8_t> datagram);

private:
    class Impl;
    const std::unique_ptr<Impl> impl_;
};

}  // namespace support
