#pragma once

#include <array>
#include <functional>
#include <string>

#include "server/relay/streamchoice.h"
#include "wire/media/link.h"

namespace vuder::media {

class Room;

/// A socket address, which the relay only remembers and hands back.
using Address = std::array<uint8_t, 28>;
using Transmit = std::function<void(const Address& to, ByteSpan datagram)>;

/// One client in one call: its link, and what the room knows of it as a sender and as a receiver.
class Member final : private Link::Listener {
public:
    /// What a member gets of one sender's video.
    struct Subscription {
        Stream wanted = Stream::Video;
        std::optional<Stream> current;  ///< None until a key frame; it changes only at one.
        TimePoint nextAskAt;            ///< For the relay's own key frame requests.
        TimePoint nextPassAt;           ///< For the member's.
    };

    Member(Room& room, const Transmit& transmit, int64_t uid, std::string nonce, const Ticket& ticket, TimePoint now);

    void receive(std::span<uint8_t> datagram, const Address& from, TimePoint now);
    void tell(const Control& message, TimePoint now);

    /// False until its first datagram, and again after a long silence.
    bool reachable(TimePoint now) const;
    bool takesVideo() const { return link.up() && wishes.receivesVideo && !gate.stopped(); }
    bool sends(Stream stream, TimePoint now) const;

    const int64_t uid;
    const std::string nonce;  ///< Names the client's session.
    const Ticket ticket;
    Link link;

    Wishes wishes;
    std::optional<LMVideoDecoderCapacity> decoderCapacity;
    Allowance allowance;  ///< As last told.
    VideoGate gate;
    std::map<int64_t, Subscription> subscriptions;  ///< By sender.

private:
    void transmit(ByteSpan datagram) override;
    void onAudio(int64_t source, ByteSpan packet, TimePoint now) override;
    void onFrame(Frame frame, TimePoint now) override;
    bool hasRoomForData() const override;
    void onControl(Control control, TimePoint now);

    Room& room_;
    const Transmit& transmit_;
    std::optional<Address> address_;
    std::map<Stream, TimePoint> lastVideoAt_;
};

}  // namespace vuder::media
