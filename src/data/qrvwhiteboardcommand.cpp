#include <ravor/data/qrvwhiteboardcommand.h>

#include "utils/bigendian.h"

#include <vuder/clock.h>
#include <vuder/log.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::json;

constexpr size_t kLengthSize = 2;

/// Calls `visit` with the key and the field of each number that travels in the JSON text.
template <typename Command, typename Visit>
void forEachField(Command& command, Visit visit) {
    visit("c", command.c);
    visit("et", command.et);
    visit("ts", command.ts);
    visit("wbid", command.wbid);
    visit("pageid", command.pageid);
    visit("eid", command.eid);
    visit("eoe", command.eoe);
}

/// Callers then have one kind of exception for every text that is refused.
[[noreturn]] void throwParseError(const std::string& reason) {
    constexpr int kSyntaxErrorId = 101;
    throw Json::parse_error::create(kSyntaxErrorId, 0, reason, nullptr);
}

bool isNestedDeeperThan(const Json& value, int levels) {
    if (!value.is_structured()) return false;
    return levels == 0 || std::any_of(value.begin(), value.end(),
                                      [&](const Json& child) { return isNestedDeeperThan(child, levels - 1); });
}

template <typename Integer>
Integer toInteger(const Json& value) {
    // The library converts a boolean to some integer types only.
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_float()) {
        // Unlike the type's maximum, its minimum is a power of two, which a double holds exactly.
        constexpr auto kLowest = static_cast<double>(std::numeric_limits<Integer>::min());
        const double whole = std::trunc(value.get<double>());
        if (!(whole >= kLowest && whole < -kLowest)) throwParseError("number out of range");
    }
    return value.get<Integer>();
}

}  // namespace

void to_json(Json& json, const QRVWhiteboardCommand& command) {
    json = command.extra.is_object() ? command.extra : Json::object();
    forEachField(command, [&](const char* key, auto field) { json[key] = field; });
}

void from_json(const Json& json, QRVWhiteboardCommand& command) {
    // The library parses and frees without recursion, but copying and writing take a stack frame for each level.
    if (isNestedDeeperThan(json, QRVWhiteboardCommand::kMaxJsonDepth)) throwParseError("nested too deep");
    command.extra = json;
    forEachField(command, [&]<typename Integer>(const char* key, Integer& field) {
        const auto found = command.extra.find(key);
        if (found != command.extra.end()) field = toInteger<Integer>(*found);
    });
}

QRVWhiteboardCommand::QRVWhiteboardCommand() : ts(serverTimeMillis()) {}

std::string QRVWhiteboardCommand::toString() const {
    return Json(*this).dump();
}

void QRVWhiteboardCommand::readFromString(const std::string& text) {
    // The library takes a zero byte for the end, and would overlook what follows it.
    if (text.find('\0') != std::string::npos) throwParseError("zero byte in the text");
    from_json(Json::parse(text), *this);
}

shared_const_buffer QRVWhiteboardCommand::toData() const {
    std::string text;
    try {
        text = toString();
    } catch (const Json::exception& error) {
        // The sender's call must go on: a board that cannot write its own keys sends nothing.
        QRV_ERROR("whiteboard command cannot be written: %s", error.what());
        return {};
    }
    if (text.size() > kMaxJsonLength) {
        QRV_ERROR("whiteboard command json too long, %zu bytes of at most %zu", text.size(), kMaxJsonLength);
        return {};
    }
    shared_const_buffer::Bytes bytes(kLengthSize + text.size() + binary.size());
    bigendian::write16(bytes.data(), static_cast<uint16_t>(text.size()));
    const auto tail = std::copy(text.begin(), text.end(), bytes.begin() + kLengthSize);
    std::copy(binary.begin(), binary.end(), tail);
    return shared_const_buffer(std::move(bytes));
}

std::shared_ptr<QRVWhiteboardCommand> QRVWhiteboardCommand::initWithData(const shared_const_buffer& data) {
    if (data.size() < kLengthSize) {
        QRV_WARN("invalid whiteboard message data, %zu", data.size());
        return nullptr;
    }
    const size_t jsonLength = bigendian::read16(data.data());
    const auto body = data.span().subspan(kLengthSize);
    if (body.size() < jsonLength) {
        QRV_WARN("invalid whiteboard message data, %zu jsonLen:%zu", body.size(), jsonLength);
        return nullptr;
    }

    const auto text = body.first(jsonLength);
    const auto tail = body.subspan(jsonLength);
    auto command = std::make_shared<QRVWhiteboardCommand>();
    try {
        command->readFromString(std::string(text.begin(), text.end()));
    } catch (const Json::exception&) {
        return nullptr;
    }
    command->binary.assign(tail.begin(), tail.end());
    return command;
}
