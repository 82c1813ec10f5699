#include "wire/media/datagram.h"

#include "wire/media/bytes.h"

namespace vuder::media {
namespace {

constexpr uint8_t kRtpVersion2 = 0x80;  // Without padding, extension or contributing sources.

enum PayloadType : uint8_t { kAudio = 96, kFragment = 97, kReport = 98, kPadding = 99 };
constexpr PayloadType kTypeOfAlternative[] = {kAudio, kFragment, kReport, kPadding};

constexpr uint8_t kStreamMask = 0x03;
constexpr uint8_t kKeyBit = 0x40;
constexpr uint8_t kRestartBit = 0x80;
constexpr size_t kFragmentHeaderBytes = 17;
static_assert(kFragmentHeaderBytes + kFragmentBytes <= kMaxPayloadBytes);

/// Small enough for a thin link to take without a noticeable gap in its audio.
constexpr size_t kPaddingBytes = 700;

void write(ByteWriter& out, const AudioBundle& bundle) {
    out.put<int64_t>(bundle.source);
    out.put<uint16_t>(bundle.firstNumber);
    for (const ByteSpan packet : bundle.packets) {
        out.put<uint16_t>(packet.size());
        out.append(packet);
    }
}

void write(ByteWriter& out, const Fragment& fragment) {
    out.put<uint8_t>(static_cast<uint8_t>(fragment.lane.stream) | (fragment.key ? kKeyBit : 0) |
                     (fragment.restart ? kRestartBit : 0));
    out.put<int64_t>(fragment.lane.source);
    out.put<uint32_t>(fragment.frame);
    out.put<uint16_t>(fragment.index);
    out.put<uint16_t>(fragment.count);
    out.append(fragment.bytes);
}

void write(ByteWriter& out, const Report& report) {
    out.put<uint16_t>(report.highest);
    out.put<uint32_t>(report.heldUs);
    out.put<uint32_t>(report.receivedBytes);
    out.put<uint8_t>(report.transitUs.has_value());
    out.put<int32_t>(report.transitUs.value_or(0));
    out.put<uint16_t>(report.jitterMs);
    out.put<uint16_t>(report.reverse.capacityKbps);
    out.put<uint16_t>(report.reverse.rttMs);
    out.put<uint8_t>(report.reverse.lossPercent);
    out.append(report.arrivals);
}

void write(ByteWriter& out, const Padding&) {
    static constexpr uint8_t kZeros[kPaddingBytes] = {};
    out.append(kZeros);
}

std::optional<Payload> readAudio(ByteReader& in) {
    AudioBundle bundle;
    bundle.source = in.get<int64_t>();
    bundle.firstNumber = in.get<uint16_t>();
    while (!in.atEnd() && bundle.packets.size() < AudioBundle::kMaxPackets)
        bundle.packets.push_back(in.take(in.get<uint16_t>()));
    if (!in.ok() || !in.atEnd() || bundle.packets.empty()) return std::nullopt;
    return bundle;
}

std::optional<Payload> readFragment(ByteReader& in) {
    const auto flags = in.get<uint8_t>();
    Fragment fragment;
    fragment.lane = {static_cast<Stream>(flags & kStreamMask), in.get<int64_t>()};
    fragment.key = (flags & kKeyBit) != 0;
    fragment.restart = (flags & kRestartBit) != 0;
    fragment.frame = in.get<uint32_t>();
    fragment.index = in.get<uint16_t>();
    fragment.count = in.get<uint16_t>();
    fragment.bytes = in.rest();
    if (!in.ok() || fragment.index >= fragment.count || fragment.bytes.size() > kFragmentBytes) return std::nullopt;

    const bool last = fragment.index + 1 == fragment.count;
    if (!last && fragment.bytes.size() != kFragmentBytes) return std::nullopt;
    if ((fragment.count - 1) * kFragmentBytes + (last ? fragment.bytes.size() : 0) > kMaxFrameBytes)
        return std::nullopt;
    return fragment;
}

std::optional<Payload> readReport(ByteReader& in) {
    Report report;
    report.highest = in.get<uint16_t>();
    report.heldUs = in.get<uint32_t>();
    report.receivedBytes = in.get<uint32_t>();
    const bool hasTransit = in.get<uint8_t>() != 0;
    const auto transitUs = in.get<int32_t>();
    if (hasTransit) report.transitUs = transitUs;
    report.jitterMs = in.get<uint16_t>();
    report.reverse = {in.get<uint16_t>(), in.get<uint16_t>(), in.get<uint8_t>()};
    report.arrivals = in.rest();
    if (!in.ok() || report.reverse.lossPercent > 100 || report.arrivals.size() > Report::kMaxArrivalBytes)
        return std::nullopt;
    return report;
}

}  // namespace

void writePacket(const Header& header, const Payload& payload, Bytes& out) {
    out.clear();
    ByteWriter writer(out);
    writer.put<uint8_t>(kRtpVersion2);
    writer.put<uint8_t>(kTypeOfAlternative[payload.index()]);
    writer.put<uint16_t>(header.sequence);
    writer.put<uint32_t>(header.sentAtUs);
    writer.put<uint32_t>(header.linkId);
    std::visit([&](const auto& content) { write(writer, content); }, payload);
}

std::optional<Header> parseHeader(ByteSpan packet) {
    if (packet.size() < kRtpHeaderBytes || packet.size() > kMaxDatagramBytes || packet[0] != kRtpVersion2)
        return std::nullopt;
    ByteReader in(packet.subspan(2));
    Header header;
    header.sequence = in.get<uint16_t>();
    header.sentAtUs = in.get<uint32_t>();
    header.linkId = in.get<uint32_t>();
    return header;
}

std::optional<Payload> parsePayload(ByteSpan packet) {
    if (packet.size() < kRtpHeaderBytes || packet.size() > kRtpHeaderBytes + kMaxPayloadBytes) return std::nullopt;
    ByteReader in(packet.subspan(kRtpHeaderBytes));
    switch (packet[1]) {
        case kAudio: return readAudio(in);
        case kFragment: return readFragment(in);
        case kReport: return readReport(in);
        case kPadding: return Padding{};
        default: return std::nullopt;
    }
}

}  // namespace vuder::media
