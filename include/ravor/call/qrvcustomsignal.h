#pragma once

#include <ravor/export.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

struct QRVSignalPacket;

/// A message between two hosts whose meaning is theirs. It needs a login but no call. Copies share the payloads.
class RAVOR_API QRVCustomSignal {
public:
    /// A signal with a fresh `uuid`, stamped now and valid for 30 seconds.
    static std::shared_ptr<QRVCustomSignal> init();

    /// Null for a packet of another category. Both payloads of the result are present, if only as a JSON null.
    static std::shared_ptr<QRVCustomSignal> signalFromPacket(const QRVSignalPacket& packet);
    static std::shared_ptr<QRVCustomSignal> signalFromPacket(const std::shared_ptr<QRVSignalPacket>& packet);

    /// A `timestamp` of 0 goes out as the present time.
    std::shared_ptr<QRVSignalPacket> packetOfCustomSignal() const;

    /// One line for a log.
    std::string signalString() const;

    int32_t type = 0;  ///< The host's choice.
    int64_t from = 0;  ///< Filled in by the server, so a receiver can trust it.
    int64_t to = 0;
    int64_t session_id = 0;
    uint32_t ttl = 0;       ///< Seconds after `timestamp` at which it is dropped; 0 for never.
    int64_t timestamp = 0;  ///< Server time in milliseconds.
    std::string uuid;
    std::shared_ptr<nlohmann::json> option;
    std::shared_ptr<nlohmann::json> info;
};
