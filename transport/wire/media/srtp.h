#pragma once

#include <array>
#include <memory>

#include "wire/media/units.h"

struct srtp_ctx_t_;

namespace vuder::media {

/// An AES-128 master key followed by its salt.
using SrtpKey = std::array<uint8_t, 28>;

/// What the relay gives a client for one call, over the TLS connection. It is good for one link only: a second link
/// would number its datagrams from zero again and so repeat the key stream.
struct Ticket {
    uint32_t linkId = 0;
    SrtpKey upKey{};
    SrtpKey downKey{};

    /// From the system's cryptographic source.
    static Ticket generate();
};

/// One direction of a link, protected with AES-GCM. Not thread-safe.
class SrtpStream {
public:
    /// Throws std::runtime_error when the library cannot be set up.
    SrtpStream(uint32_t linkId, const SrtpKey& key);

    /// The first stream of a process takes a tenth of a second to set up. This spends that time now.
    static void warmUp();

    bool protect(Bytes& packet);
    /// Decrypts in place and returns the RTP packet; empty for a forged, damaged or replayed datagram.
    ByteSpan unprotect(std::span<uint8_t> datagram);

private:
    struct Deleter {
        void operator()(srtp_ctx_t_* context) const;
    };
    std::unique_ptr<srtp_ctx_t_, Deleter> context_;
};

}  // namespace vuder::media
