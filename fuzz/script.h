#pragma once

// The input of the targets that take JSON: one step on each line, so that a seed can be read and written by hand.

#include <vuder/clock.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "target.h"
#include "wire/message.h"

namespace fuzz {

namespace wire = vuder::wire;

/// A letter, a digit and a text, as in `S1{"type":2}`.
struct Step {
    char action = 0;
    unsigned number = 0;  ///< Counted from '0', so that any character gives one.
    std::string_view text;

    ByteSpan bytes() const { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
};

inline std::vector<Step> readScript(Input& input) {
    std::vector<Step> steps;
    const ByteSpan bytes = input.rest();
    for (std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size()); !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        if (line.size() >= 2) steps.push_back({line[0], static_cast<uint8_t>(line[1] - '0'), line.substr(2)});
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    }
    return steps;
}

/// The message with those members of its head replaced that the step's JSON object names.
inline wire::Message amend(wire::Message message, const Step& step) {
    if (const wire::Json changes = wire::parseJson(step.text); changes.is_object()) message.head.update(changes);
    return message;
}

/// A call signal that is well-formed and fresh, except where the step says otherwise.
inline wire::Message signalOf(const Step& step, int64_t from, int64_t to, int64_t sessionId) {
    return amend(wire::signalMessage({.category = QRVSignalPacket::kCallCategory,
                                      .timestamp = serverTimeMs(),
                                      .from = from,
                                      .to = to,
                                      .uuid = makeUuid(),
                                      .session_id = sessionId}),
                 step);
}

}  // namespace fuzz
