#pragma once

#include <vuder/buffer.h>
#include <vuder/decodercapacity.h>

#include <map>
#include <optional>
#include <variant>

#include "wire/media/units.h"

// What the frames and audio packets of a link hold.

namespace vuder::media {

/// A payload with what its engine sent beside it. The relay forwards it as it came.
struct Envelope {
    static constexpr size_t kMaxContextBytes = 255;

    int16_t seqid = 0;
    std::optional<int64_t> to;  ///< The one member for whom a data frame is meant.
    ByteSpan context;
    ByteSpan payload;
};

/// Nothing when the context or the whole is too large.
std::optional<shared_const_buffer> writeEnvelope(const Envelope& envelope);
/// The spans point into `bytes`.
std::optional<Envelope> parseEnvelope(ByteSpan bytes);

constexpr int kMaxAudioRepeat = 5;

/// From a client to the relay, whenever it changes.
struct Wishes {
    static constexpr size_t kMaxRepeats = 255;

    bool receivesVideo = false;
    uint16_t videoKbps = 0;                   ///< What its main stream would take if every receiver had the room.
    std::map<int64_t, uint8_t> audioRepeats;  ///< By sender.

    uint8_t audioRepeatOf(int64_t sender) const { return audioRepeats.contains(sender) ? audioRepeats.at(sender) : 0; }
    bool operator==(const Wishes&) const = default;
};

/// From the relay to a client, whenever it changes: what the other members' links can take of its streams.
struct Allowance {
    static constexpr uint16_t kUnlimited = 0xffff;

    uint16_t videoKbps = kUnlimited;
    uint16_t thumbnailKbps = kUnlimited;
    uint16_t audioLinkKbps = kUnlimited;  ///< The thinnest downlink, divided among those who talk into it.
    uint8_t audioRepeat = 0;
    bool videoStopped = false;  ///< The client's own downlink has no room for video.

    bool operator==(const Allowance&) const = default;
};

/// To the relay `user` is the sender who is asked; from the relay it is the requester, and the stream is filled in.
struct KeyFrameRequest {
    int64_t user = 0;
    bool thumbnail = false;
    std::optional<LMVideoDecoderCapacity> capacity;
};

/// From a client to the relay, which adds it to the requests that it makes on the client's behalf.
struct DecoderCapacity {
    LMVideoDecoderCapacity capacity;
};

using Control = std::variant<Wishes, Allowance, KeyFrameRequest, DecoderCapacity>;

shared_const_buffer writeControl(const Control& control);
std::optional<Control> parseControl(ByteSpan bytes);

}  // namespace vuder::media
