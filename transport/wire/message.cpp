/*
 * Packs a message as a kind byte, a big-endian head length of four bytes, the JSON head and then
 * the raw body, and unpacks it again. Signals travel entirely in the head, through a pair of
 * functions that must agree on its keys. Size and depth limits hold in both directions, so
 * `encode` refuses what `decode` would not accept.
 */
#include "wire/message.h"

#include <algorithm>
#include <boost/endian/conversion.hpp>

namespace vuder::wire {
namespace {

// Must come to 5, one byte of kind and four of head length, because `encode` and `decode` use
// those offsets directly.
constexpr size_t kPrefixSize = kMaxMessageSize - kMaxHeadSize - kMaxBodySize;

// Each array or object uses up a level, even an empty one, and scalars use none. With 2 levels
// `[[1]]` fits and `[[[1]]]` does not. The recursion stops when the levels run out, so it is
// bounded itself.
bool fitsDepth(const Json& value, int levels) {
    if (!value.is_structured()) return true;
    return levels > 0 && std::ranges::all_of(value, [&](const Json& inner) { return fitsDepth(inner, levels - 1); });
}

}  // namespace

Json parseJson(std::string_view text) {
    // Parsing and destroying do not recurse; copying and printing do, which is what the bound protects.
    Json value = Json::parse(text, nullptr, false);
    // Malformed text comes out of the parser as a discarded value, which passes the depth check as
    // a scalar does. Callers thus see the same result for bad syntax and for excessive depth.
    return fitsDepth(value, kMaxJsonDepth) ? std::move(value) : Json(Json::value_t::discarded);
}

std::optional<shared_const_buffer> encode(const Message& message) {
    // The depth check has to precede `dump`, which recurses.
    if (!fitsDepth(message.head, kMaxJsonDepth) || message.body.size() > kMaxBodySize) return std::nullopt;
    // Invalid UTF-8 in a string is replaced; the default handler would throw.
    const std::string head = message.head.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (head.size() > kMaxHeadSize) return std::nullopt;

    shared_const_buffer bytes(kPrefixSize + head.size() + message.body.size());
    uint8_t* out = bytes.mutableData();
    out[0] = static_cast<uint8_t>(message.kind);
    boost::endian::store_big_u32(out + 1, static_cast<uint32_t>(head.size()));
    // The inner copy returns the end of the head, which is where the body starts.
    std::ranges::copy(message.body.span(), std::ranges::copy(head, out + kPrefixSize).out);
    return bytes;
}

std::optional<Message> decode(std::span<const uint8_t> bytes) {
    if (bytes.size() < kPrefixSize) return std::nullopt;
    const size_t headSize = boost::endian::load_big_u32(&bytes[1]);
    const auto rest = bytes.subspan(kPrefixSize);
    // The first test keeps the subtraction from wrapping: with 100 bytes left, a head size of 120
    // is refused before 120 is taken from 100.
    if (headSize > std::min(kMaxHeadSize, rest.size()) || rest.size() - headSize > kMaxBodySize) return std::nullopt;

    Json head = parseJson({reinterpret_cast<const char*>(rest.data()), headSize});
    // This also catches the discarded value from `parseJson`.
    if (!head.is_object()) return std::nullopt;
    return Message{static_cast<Kind>(bytes[0]), std::move(head), shared_const_buffer(rest.subspan(headSize))};
}

Message signalMessage(const QRVSignalPacket& packet) {
    Message message{Kind::Signal};
    Json& head = message.head;
    head["category"] = packet.category;
    head["timestamp"] = packet.timestamp;
    head["from"] = packet.from;
    head["to"] = packet.to;
    head["ttl"] = packet.ttl;
    head["uuid"] = packet.uuid;
    head["type"] = packet.type;
    head["session_id"] = packet.session_id;
    head["option"] = packet.option;
    head["info"] = packet.info;
    head["extra"] = packet.extra;
    head["source"] = packet.source;
    return message;
}

std::optional<QRVSignalPacket> parseSignal(const Json& head) {
    // Leaves the target alone when the field cannot be had, and reports whether it could.
    const auto read = [&]<typename T>(const char* key, T& target) {
        auto value = field<T>(head, key);
        if (value) target = std::move(*value);
        return value.has_value();
    };
    QRVSignalPacket packet;
    // The chain stops at the first field that fails, and the half-filled packet is dropped.
    const bool complete = read("category", packet.category) && read("timestamp", packet.timestamp) &&
                          read("from", packet.from) && read("to", packet.to) && read("ttl", packet.ttl) &&
                          read("uuid", packet.uuid) && read("type", packet.type) &&
                          read("session_id", packet.session_id) && read("source", packet.source);
    if (!complete) return std::nullopt;
    // These three may be absent and are then null.
    packet.option = head.value("option", Json());
    packet.info = head.value("info", Json());
    packet.extra = head.value("extra", Json());
    return packet;
}

}  // namespace vuder::wire
