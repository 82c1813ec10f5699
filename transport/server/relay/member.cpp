/*
 * Stands for one client at the relay, between its link and the room. Datagrams go into the link,
 * which calls back with what it unpacks: audio, video and data go on to the room, while control
 * messages update this member or pass on a key frame request.
 */
#include "server/relay/member.h"

#include "server/relay/room.h"

namespace vuder::media {
namespace {

constexpr size_t kMaxControlBacklogBytes = 1 << 20;
constexpr Duration kUnreachableAfter = 5s;
/// Longer than the gap between frames at the lowest frame rate.
constexpr Duration kPausedAfter = 1500ms;

}  // namespace

// The link is built before room_ and transmit_ are set, so its constructor must not call back into
// this member. The transmit function is kept by reference and must outlive the member.
Member::Member(Room& room, const Transmit& transmit, int64_t uid, std::string nonce, const Ticket& ticket,
               TimePoint now)
    : uid(uid),
      nonce(std::move(nonce)),
      ticket(ticket),
      link(Link::End::Relay, ticket, *this, now),
      room_(room),
      transmit_(transmit) {}

void Member::receive(std::span<uint8_t> datagram, const Address& from, TimePoint now) {
    // The address follows the client from network to network, but not to whoever resends an old datagram of its.
    if (link.receive(datagram, now) == Link::Receipt::Newest) address_ = from;
}

void Member::tell(const Control& message, TimePoint now) {
    // A client that acknowledges everything but these must not make them pile up.
    if (link.frames().backlog(FrameSender::Kind::Control) < kMaxControlBacklogBytes)
        link.sendFrame({{Stream::Control}, false, writeControl(message)}, now);
}

bool Member::reachable(TimePoint now) const {
    return address_ && now - link.lastHeard() < kUnreachableAfter;
}

// With the last frame at 10 s this holds until just before 11.5 s; a stream that has sent no frame
// counts as not sending.
bool Member::sends(Stream stream, TimePoint now) const {
    const auto last = lastVideoAt_.find(stream);
    return last != lastVideoAt_.end() && now - last->second < kPausedAfter;
}

void Member::transmit(ByteSpan datagram) {
    // Until a first datagram has been accepted there is no address, and what the link sends is
    // dropped.
    if (address_) transmit_(*address_, datagram);
}

void Member::onAudio(int64_t, ByteSpan packet, TimePoint now) {
    room_.forwardAudio(*this, packet, now);
}

void Member::onFrame(Frame frame, TimePoint now) {
    if (isVideo(frame.lane.stream)) {
        // Noted before forwarding, so that the room already finds the stream active while it
        // handles this frame.
        lastVideoAt_[frame.lane.stream] = now;
        room_.forwardVideo(*this, frame, now);
    } else if (frame.lane.stream == Stream::Data) {
        room_.forwardData(*this, frame.body, now);
    } else if (auto control = parseControl(frame.body.span())) {
        onControl(std::move(*control), now);
    }
}

bool Member::hasRoomForData() const {
    return room_.hasRoomForData(*this);
}

// New wishes replace the old ones as a whole, so a client must repeat those it wants to keep.
void Member::onControl(Control control, TimePoint now) {
    if (auto* newWishes = std::get_if<Wishes>(&control))
        wishes = std::move(*newWishes);
    else if (const auto* message = std::get_if<DecoderCapacity>(&control))
        decoderCapacity = message->capacity;
    else if (const auto* request = std::get_if<KeyFrameRequest>(&control))
        room_.passKeyFrameRequest(*this, request->user, now);
}

}  // namespace vuder::media
