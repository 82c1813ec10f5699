#pragma once

#include <unordered_map>

#include "server/relay/room.h"

namespace vuder::media {

/// Forwards media between the members of each call, without decoding or mixing it. Not thread-safe.
class Relay {
public:
    /// The users who belong to a call at this moment.
    using Directory = std::function<std::vector<int64_t>(int64_t call)>;

    Relay(Directory directory, Transmit transmit);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    /// Nothing for a user who is not in the call. Asking again with the same nonce gives the same ticket; another
    /// nonce is a new session of that user, which takes the old one's place.
    std::optional<Ticket> admit(int64_t call, int64_t uid, const std::string& nonce, TimePoint now);

    /// Shuts out those who have left the call.
    void checkMembers(int64_t call, TimePoint now);

    /// Takes any bytes from anywhere, and decrypts in place.
    void receive(std::span<uint8_t> datagram, const Address& from, TimePoint now);

    /// Due every `Link::kPacingInterval` unless `idle`.
    void poll(TimePoint now);
    bool idle() const { return rooms_.empty(); }

private:
    void remove(Room& room, int64_t uid);
    void sweep(TimePoint now);

    const Directory directory_;
    const Transmit transmit_;
    std::map<int64_t, Room> rooms_;
    std::unordered_map<uint32_t, Member*> links_;
    TimePoint nextSweepAt_;
};

}  // namespace vuder::media
