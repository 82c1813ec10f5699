#pragma once

#include <compare>
#include <optional>
#include <variant>

#include "wire/media/units.h"

// What travels between a client and the relay. Each datagram is one RTP packet whose payload type says which of the
// four payloads it holds. All of one direction share one sequence, so one acknowledgement covers them all.

namespace vuder::media {

constexpr size_t kMaxDatagramBytes = 1199;
constexpr size_t kRtpHeaderBytes = 12;
constexpr size_t kAuthTagBytes = 16;
constexpr size_t kMaxPayloadBytes = kMaxDatagramBytes - kRtpHeaderBytes - kAuthTagBytes;
/// The IP and UDP headers, which every rate includes.
constexpr size_t kUdpOverheadBytes = 28;

constexpr size_t kFragmentBytes = 1150;
constexpr size_t kMaxFrameBytes = 16 << 20;

struct Header {
    uint32_t linkId = 0;  ///< The SSRC: tells the relay whose keys open the datagram.
    uint16_t sequence = 0;
    uint32_t sentAtUs = 0;  ///< The RTP timestamp, on the sender's own clock.
};

/// An audio packet, preceded by as many of its predecessors as the redundancy asks for.
struct AudioBundle {
    static constexpr size_t kHeaderBytes = 10;
    static constexpr size_t kPacketHeaderBytes = 2;
    static constexpr size_t kMaxPackets = 6;

    int64_t source = 0;  ///< Written by the relay and ignored by it.
    uint16_t firstNumber = 0;
    std::vector<ByteSpan> packets;  ///< Oldest first.
};

/// Control and data frames are repaired until they arrive, video frames only while they are of use. The relay sends
/// whichever of a sender's two video streams it chose as `Video`.
enum class Stream : uint8_t { Control = 0, Data = 1, Video = 2, Thumbnail = 3 };

inline bool isVideo(Stream stream) {
    return stream == Stream::Video || stream == Stream::Thumbnail;
}

/// A sequence of frames that arrive in order.
struct Lane {
    Stream stream = Stream::Control;
    int64_t source = 0;  ///< The user whose frames the relay forwards; 0 towards the relay.

    auto operator<=>(const Lane&) const = default;
};

struct Fragment {
    Lane lane;
    bool key = false;      ///< The frame decodes on its own.
    bool restart = false;  ///< The sender has given up every earlier frame of the lane.
    uint32_t frame = 0;
    uint16_t index = 0;
    uint16_t count = 0;
    ByteSpan bytes;
};

/// What the end that sends on a path knows about it.
struct PathFigures {
    uint16_t capacityKbps = 0;
    uint16_t rttMs = 0;
    uint8_t lossPercent = 0;
};

/// Acknowledgement and heartbeat.
struct Report {
    static constexpr size_t kMaxArrivalBytes = 128;

    uint16_t highest = 0;        ///< The highest sequence number received.
    uint32_t heldUs = 0;         ///< How long ago that was.
    uint32_t receivedBytes = 0;  ///< In all; wraps.
    /// The shortest one-way trip since the last report, from an arbitrary zero. None when nothing has arrived since.
    std::optional<int32_t> transitUs;
    uint16_t jitterMs = 0;
    PathFigures reverse;  ///< Of the path that the report itself takes.
    ByteSpan arrivals;    ///< Bit n is set when `highest` - n has arrived.

    bool arrived(size_t back) const { return back / 8 < arrivals.size() && (arrivals[back / 8] >> back % 8 & 1) != 0; }
};

/// Fills the path to find out whether it carries more.
struct Padding {};

/// Its spans point into the bytes that it was parsed from.
using Payload = std::variant<AudioBundle, Fragment, Report, Padding>;

/// Replaces `out` with the unprotected packet.
void writePacket(const Header& header, const Payload& payload, Bytes& out);
/// The header is readable, though not to be trusted, before the datagram is unprotected.
std::optional<Header> parseHeader(ByteSpan packet);
std::optional<Payload> parsePayload(ByteSpan packet);

}  // namespace vuder::media
