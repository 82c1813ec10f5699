#pragma once

#include <vuder/buffer.h>
#include <vuder/signalpacket.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace vuder::wire {

using Json = nlohmann::json;

constexpr size_t kMaxHeadSize = 256 * 1024;
constexpr size_t kMaxBodySize = 4 * 1024 * 1024;
constexpr size_t kMaxMessageSize = 5 + kMaxHeadSize + kMaxBodySize;
constexpr int kMaxJsonDepth = 64;

enum class Kind : uint8_t {
    Login = 1,        ///< The client's first message: "app_id", "secret", "uid", "token" and "call".
    LoginResult = 2,  ///< "result", and with 0 "time" and "relays".
    Signal = 3,
    Ping = 4,
    Pong = 5,
    Replaced = 6,  ///< The user has logged in elsewhere; the client must not reconnect.

    FirstOfMedia = 16,  ///< This and all above pass between a media session and the relay.
    TicketRequest = 16,
    TicketGrant = 17,
};

/// One WebSocket message of the TLS connection: the kind, the head's length in 32 bits, the head, the body.
struct Message {
    Kind kind{};
    Json head = Json::object();
    shared_const_buffer body;

    bool isOfMedia() const { return kind >= Kind::FirstOfMedia; }
};

/// Nothing when the message is larger or deeper than `decode` accepts.
std::optional<shared_const_buffer> encode(const Message& message);
std::optional<Message> decode(std::span<const uint8_t> bytes);

/// A discarded value for text that is no JSON or is nested too deeply. Never throws.
Json parseJson(std::string_view text);

/// The value, when it is exactly a `T`: an integer in range, a string or a bool.
template <typename T>
std::optional<T> as(const Json& value) {
    if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean()) return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        const bool fits = value.is_number_unsigned()
                              ? std::in_range<T>(value.get<uint64_t>())
                              : value.is_number_integer() && std::in_range<T>(value.get<int64_t>());
        if (fits) return value.get<T>();
    } else if (value.is_string()) {
        return value.get<T>();
    }
    return std::nullopt;
}

/// The same for a member of an object.
template <typename T>
std::optional<T> field(const Json& object, const char* key) {
    const auto member = object.find(key);
    return member == object.end() ? std::nullopt : as<T>(*member);
}

/// Those elements of an array member that are a `T`.
template <typename T>
std::vector<T> listField(const Json& object, const char* key) {
    std::vector<T> list;
    if (const auto member = object.find(key); member != object.end() && member->is_array()) {
        for (const Json& element : *member) {
            if (auto value = as<T>(element)) list.push_back(std::move(*value));
        }
    }
    return list;
}

Message signalMessage(const QRVSignalPacket& packet);
std::optional<QRVSignalPacket> parseSignal(const Json& head);

/// The types of call signal that the transport has to understand.
enum class CallSignal : int32_t {
    Invite = 1,
    SidRequest = 2,
    SidCreated = 3,
    Ring = 4,
    Accept = 6,
    Reject = 7,
    Cancel = 8,
    End = 9,
    Busy = 10,
    MemberOperation = 20,
    MemberState = 21,
    ExtensionOp = 24,
    StateSync = 30,
    StateInfo = 31,
};

}  // namespace vuder::wire
