/*
 * Checks the JSON payloads of call signals and extracts what the call's events need. Small
 * predicates each test one shape; the functions that build user info or read a reason or picture
 * apply them first and return nothing if one fails. Lookups go through `field` and number
 * conversions through `int64Of`, because the JSON library's own accessors throw on a wrong type or
 * missing key.
 */
#include "call/signalpayload.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "utils/logformat.h"

namespace payload {
namespace {

bool isObjectOrNothing(const Json& value) {
    // empty() holds for null, {} and [], but not for a string, even a blank one.
    return value.is_object() || value.empty();
}

bool isUid(const Json& value) {
    // int64Of alone would let 1.5 through as 1, so fractions are ruled out first.
    return value.is_number_integer() && int64Of(value).has_value();
}

bool isUidList(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), isUid);
}

bool isRelayList(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& one) { return one.is_string(); });
}

bool isInt32(const Json& value) {
    return int32Of(value).has_value();
}

bool isAbsentOr(const Json& object, const char* key, bool (*isValid)(const Json&)) {
    // A value that isn't an object has no keys and passes as absent, so callers must check for an
    // object themselves where it matters. A key that holds null is present and goes to `isValid`.
    return !object.contains(key) || isValid(object.at(key));
}

bool isMemberEntry(const Json& entry) {
    return entry.is_object() && isAbsentOr(entry, "state", isInt32) && isAbsentOr(entry, "i", isInt32);
}

bool isMemberStates(const Json& states) {
    return states.is_object() && std::all_of(states.begin(), states.end(), isMemberEntry);
}

void copyIfPresent(const Json& from, const char* key, Json& to, const char* as) {
    if (from.contains(key)) to[as] = from.at(key);
}

}  // namespace

std::string text(const Json& value) {
    // The default error handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json& field(const Json& object, const std::string& key) {
    static const auto* const absent = new Json;
    return object.contains(key) ? object.at(key) : *absent;
}

std::optional<int64_t> int64Of(const Json& value) {
    // An unsigned value above the signed maximum would otherwise wrap to a negative number.
    if (value.is_number_unsigned() && !std::in_range<int64_t>(value.get<uint64_t>())) return std::nullopt;
    // Converting a double outside the range is undefined behaviour. The negated comparison also
    // catches NaN, for which every ordering test is false.
    if (value.is_number_float() && !(std::abs(value.get<double>()) < 0x1p63)) return std::nullopt;
    if (!value.is_number()) return std::nullopt;
    return value.get<int64_t>();
}

std::optional<int32_t> int32Of(const Json& value) {
    const auto wide = int64Of(value);
    if (!wide || !std::in_range<int32_t>(*wide)) return std::nullopt;
    return static_cast<int32_t>(*wide);
}

bool hasState(const Json& entry, MemberState state) {
    // A missing state reads as null, which differs from 0, so such an entry doesn't count as Left.
    return field(entry, "state") == static_cast<int>(state);
}

std::optional<Json> inviteUserInfo(const QRVCallSignal& invite) {
    const Json& info = invite.infoValue();
    const Json& option = invite.optionValue();
    // `relays` is the one required key. Its check fails unless `info` is an object that holds it,
    // which is why at("relays") below can't throw; an empty list passes.
    if (!isRelayList(field(info, "relays")) || !isAbsentOr(info, "members", isUidList) ||
        !isAbsentOr(info, "opsrc", isUid) || !isObjectOrNothing(option)) {
        return std::nullopt;
    }
    Json userInfo{
        {"from", invite.from}, {"sid", invite.session_id}, {"relays", info.at("relays")}, {"source", invite.source}};
    if (!option.empty()) userInfo["option"] = option;
    copyIfPresent(info, "members", userInfo, "callees");
    copyIfPresent(info, "opsrc", userInfo, "opsrc");
    return userInfo;
}

std::optional<Json> ringUserInfo(const QRVCallSignal& ring) {
    const Json& option = ring.optionValue();
    if (!isObjectOrNothing(option)) return std::nullopt;
    Json userInfo{{"from", ring.from}};
    if (!option.empty()) userInfo["option"] = option;
    return userInfo;
}

std::optional<Json> acceptUserInfo(const QRVCallSignal& accept) {
    const Json& info = accept.infoValue();
    if (!isObjectOrNothing(info) || !isAbsentOr(info, "relays", isRelayList)) return std::nullopt;
    Json userInfo{{"from", accept.from}};
    copyIfPresent(info, "relays", userInfo, "relays");
    // The info only announces a change of media; the new value is in the option.
    if (info.contains("media")) {
        // An announced change without a usable number in the option drops the whole accept, not
        // just the media.
        const auto media = int32Of(field(accept.optionValue(), "media"));
        if (!media) return std::nullopt;
        userInfo["media"] = *media;
    }
    return userInfo;
}

std::optional<int32_t> reasonCode(const Json& info) {
    const Json& reason = field(info, "reason");
    if (!isObjectOrNothing(info) || !isObjectOrNothing(reason)) return std::nullopt;
    // A missing code, or one that is no 32-bit number, reads as 0; only a mistyped info or reason
    // gives nothing.
    return int32Of(field(reason, "code")).value_or(0);
}

std::optional<int64_t> pictureTime(const Json& info) {
    const auto time = int64Of(field(info, "lastChangeTime"));
    // A time that was found proves that `info` is an object, so `states` can only pass as absent
    // when the key really is.
    if (!time || *time < 0 || !isAbsentOr(info, "states", isMemberStates)) return std::nullopt;
    return time;
}

void warnMistyped(const QRVCallSignal& signal) {
    QRV_WARN("drop mistyped %s signal from:%lld option:%s, info:%s", signal.typeString().c_str(), lld(signal.from),
             text(signal.optionValue()).c_str(), text(signal.infoValue()).c_str());
}

}  // namespace payload
