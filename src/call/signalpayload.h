#pragma once

// Reads and checks the JSON payloads of call signals. They come from other users, so nothing here throws, whatever
// they hold. Once a payload has passed its check, the state machine's handlers read it without further care.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "call/qrvcallsignal.h"

namespace payload {

using Json = nlohmann::json;

/// The "state" of a member in the server's picture.
enum class MemberState { Left = 0, Invited = 1, Joined = 4 };

/// Compact text for the log, with invalid UTF-8 replaced.
std::string text(const Json& value);

/// A JSON null unless `object` is an object with that key.
const Json& field(const Json& object, const std::string& key);

/// Nothing unless it is a number that fits; a fraction is cut off.
std::optional<int64_t> int64Of(const Json& value);
std::optional<int32_t> int32Of(const Json& value);

/// Whether a member's entry in a picture has that state.
bool hasState(const Json& entry, MemberState state);

/// The user info for the event that the signal fires, or nothing when a payload is mistyped.
std::optional<Json> inviteUserInfo(const QRVCallSignal& invite);
std::optional<Json> ringUserInfo(const QRVCallSignal& ring);
std::optional<Json> acceptUserInfo(const QRVCallSignal& accept);

/// The "code" of the "reason" in the info of a reject or an end: 0 when it gives none, nothing when it is mistyped.
std::optional<int32_t> reasonCode(const Json& info);

/// The "lastChangeTime" of a picture, or nothing when that or any member's entry is mistyped. One bad entry spoils the
/// picture: taking the rest would drop that member from the call.
std::optional<int64_t> pictureTime(const Json& info);

/// Logs that the signal is dropped for its payloads.
void warnMistyped(const QRVCallSignal& signal);

}  // namespace payload
