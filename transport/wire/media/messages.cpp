/*
 * Turns envelopes and control messages into bytes and back. Each writer has a reader that must
 * take the same fields in the same order and widths, since nothing on the wire names a field. The
 * readers do not stop at a short message: they read on, and the two parse functions ask once at
 * the end whether every read succeeded.
 */
#include "wire/media/messages.h"

#include <algorithm>

#include "wire/media/bytes.h"
#include "wire/media/datagram.h"

namespace vuder::media {
namespace {

// These numbers go over the wire: `writeControl` sends the variant's index and `parseControl`
// switches on it, so a new alternative belongs at the end of both lists.
enum ControlType : uint8_t { kWishes, kAllowance, kKeyFrameRequest, kDecoderCapacity };  // In the order of `Control`.

// Sequence id 2, recipient flag 1, recipient 8 and context length 1 make 12.
constexpr size_t kMaxEnvelopeHeaderBytes = 12;

void write(ByteWriter& out, const Wishes& wishes) {
    out.put<uint8_t>(wishes.receivesVideo);
    out.put<uint16_t>(wishes.videoKbps);
    // No count is sent, so the pairs must stay last. Two senders give 3 + 2 * 9 = 21 bytes.
    for (const auto& [sender, repeat] : wishes.audioRepeats) {
        out.put<int64_t>(sender);
        out.put<uint8_t>(repeat);
    }
}

void write(ByteWriter& out, const Allowance& allowance) {
    out.put<uint16_t>(allowance.videoKbps);
    out.put<uint16_t>(allowance.thumbnailKbps);
    out.put<uint16_t>(allowance.audioLinkKbps);
    out.put<uint8_t>(allowance.audioRepeat);
    out.put<uint8_t>(allowance.videoStopped);
}

void write(ByteWriter& out, const DecoderCapacity& message) {
    for (const auto& codec : message.capacity.codecs) {
        out.put<int32_t>(codec.category);
        out.put<int32_t>(codec.support);
    }
    out.put<int16_t>(message.capacity.flag);
}

void write(ByteWriter& out, const KeyFrameRequest& request) {
    out.put<int64_t>(request.user);
    out.put<uint8_t>(request.thumbnail);
    // No flag tells whether this follows; the reader goes by whether bytes are left, so it too
    // must stay last.
    if (request.capacity) write(out, DecoderCapacity{*request.capacity});
}

uint8_t readRepeat(ByteReader& in) {
    return std::min<uint8_t>(in.get<uint8_t>(), kMaxAudioRepeat);
}

Wishes readWishes(ByteReader& in) {
    // The braces matter: they evaluate the reads from left to right, while function arguments in
    // parentheses have no fixed order. The other readers rely on this as well.
    Wishes wishes{in.get<uint8_t>() != 0, in.get<uint16_t>()};
    // Pairs beyond the limit stay unread, and `parseControl` then refuses the whole message. A
    // sender listed twice keeps the last value.
    for (size_t count = 0; !in.atEnd() && count < Wishes::kMaxRepeats; ++count) {
        const auto sender = in.get<int64_t>();
        wishes.audioRepeats[sender] = readRepeat(in);
    }
    return wishes;
}

Allowance readAllowance(ByteReader& in) {
    return {in.get<uint16_t>(), in.get<uint16_t>(), in.get<uint16_t>(), readRepeat(in), in.get<uint8_t>() != 0};
}

LMVideoDecoderCapacity readCapacity(ByteReader& in) {
    LMVideoDecoderCapacity capacity;
    // The number of codecs is not sent either; both ends must have the same number in a default
    // capacity.
    for (auto& codec : capacity.codecs) codec = {in.get<int32_t>(), in.get<int32_t>()};
    capacity.flag = in.get<int16_t>();
    return capacity;
}

KeyFrameRequest readKeyFrameRequest(ByteReader& in) {
    KeyFrameRequest request{in.get<int64_t>(), in.get<uint8_t>() != 0};
    if (!in.atEnd()) request.capacity = readCapacity(in);
    return request;
}

}  // namespace

std::optional<shared_const_buffer> writeEnvelope(const Envelope& envelope) {
    const size_t size = kMaxEnvelopeHeaderBytes + envelope.context.size() + envelope.payload.size();
    // The context's length must fit the one byte written below. The header counts in full even
    // without a recipient, so such an envelope is refused up to 8 bytes early.
    if (envelope.context.size() > Envelope::kMaxContextBytes || size > kMaxFrameBytes) return std::nullopt;

    Bytes bytes;
    bytes.reserve(size);
    ByteWriter out(bytes);
    out.put<int16_t>(envelope.seqid);
    out.put<uint8_t>(envelope.to.has_value());
    if (envelope.to) out.put<int64_t>(*envelope.to);
    out.put<uint8_t>(envelope.context.size());
    out.append(envelope.context);
    out.append(envelope.payload);
    return shared_const_buffer(std::move(bytes));
}

std::optional<Envelope> parseEnvelope(ByteSpan bytes) {
    ByteReader in(bytes);
    Envelope envelope;
    envelope.seqid = in.get<int16_t>();
    if (in.get<uint8_t>() != 0) envelope.to = in.get<int64_t>();
    envelope.context = in.take(in.get<uint8_t>());
    // The payload has no length of its own and ends where the input ends.
    envelope.payload = in.rest();
    if (!in.ok()) return std::nullopt;
    return envelope;
}

shared_const_buffer writeControl(const Control& control) {
    Bytes bytes;
    ByteWriter out(bytes);
    out.put<uint8_t>(control.index());
    std::visit([&](const auto& message) { write(out, message); }, control);
    return shared_const_buffer(std::move(bytes));
}

std::optional<Control> parseControl(ByteSpan bytes) {
    ByteReader in(bytes);
    std::optional<Control> control;
    switch (in.get<uint8_t>()) {
        case kWishes: control = readWishes(in); break;
        case kAllowance: control = readAllowance(in); break;
        case kKeyFrameRequest: control = readKeyFrameRequest(in); break;
        case kDecoderCapacity: control = DecoderCapacity{readCapacity(in)}; break;
        default: break;
    }
    // Bytes left over are as fatal as missing ones. An unknown type leaves `control` empty, so it
    // yields nothing either way.
    if (!in.ok() || !in.atEnd()) return std::nullopt;
    return control;
}

}  // namespace vuder::media
