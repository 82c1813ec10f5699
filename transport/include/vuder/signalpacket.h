#pragma once

#include <vuder/export.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

/// One signal between two users, or between a user and the server.
struct VUDER_API QRVSignalPacket {
    static constexpr uint16_t kCallCategory = 1;
    static constexpr uint16_t kCustomCategory = 100;
    /// The server's id in `from` and `to`.
    static constexpr int64_t kServer = -1;

    uint16_t category = 0;
    int64_t timestamp = 0;  ///< Server time in milliseconds.
    int64_t from = 0;       ///< Set by the server, whatever the sender wrote.
    int64_t to = 0;
    uint32_t ttl = 0;  ///< Seconds; 0 never expires.
    std::string uuid;
    int32_t type = 0;
    int64_t session_id = 0;
    nlohmann::json option;
    nlohmann::json info;
    nlohmann::json extra;
    int32_t source = 0;

    /// One line for the log. Never throws, whatever bytes the payloads hold.
    std::string toString() const;
};
