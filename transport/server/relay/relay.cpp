/*
 * Admits the users of a call to its room and hands each datagram to the member whose link id it
 * carries. The rooms own the members and links_ only points to them, so a member must leave
 * through remove, which clears both.
 */
#include "server/relay/relay.h"

#include <algorithm>

namespace vuder::media {
namespace {

constexpr Duration kSweepInterval = 1s;

}  // namespace

Relay::Relay(Directory directory, Transmit transmit)
    : directory_(std::move(directory)), transmit_(std::move(transmit)) {}

std::optional<Ticket> Relay::admit(int64_t call, int64_t uid, const std::string& nonce, TimePoint now) {
    if (std::ranges::count(directory_(call), uid) == 0) return std::nullopt;

    // The room's callback holds this relay's address, so the relay must stay where it is while it
    // has rooms.
    Room& room = rooms_.try_emplace(call, [this, call] { return directory_(call); }).first->second;
    if (const auto known = room.members().find(uid); known != room.members().end()) {
        // The same nonce is a repeated request and keeps its ticket and running link; another
        // nonce is a new session that replaces the old.
        if (known->second->nonce == nonce) return known->second->ticket;
        remove(room, uid);
    }

    Ticket ticket = Ticket::generate();
    while (links_.contains(ticket.linkId)) ticket = Ticket::generate();
    links_[ticket.linkId] = &room.add(std::make_unique<Member>(room, transmit_, uid, nonce, ticket, now), now);
    return ticket;
}

void Relay::checkMembers(int64_t call, TimePoint now) {
    if (const auto room = rooms_.find(call); room != rooms_.end())
        for (const int64_t uid : room->second.departed(now)) remove(room->second, uid);
}

void Relay::receive(std::span<uint8_t> datagram, const Address& from, TimePoint now) {
    const auto header = parseHeader(datagram);
    if (!header) return;
    if (const auto link = links_.find(header->linkId); link != links_.end()) link->second->receive(datagram, from, now);
}

void Relay::poll(TimePoint now) {
    if (now >= nextSweepAt_) sweep(now);
    for (auto& [call, room] : rooms_) room.poll(now);
}

void Relay::remove(Room& room, int64_t uid) {
    // Comes first, since the link id is read from the member that the next line removes.
    links_.erase(room.members().at(uid)->ticket.linkId);
    room.remove(uid);
}

void Relay::sweep(TimePoint now) {
    nextSweepAt_ = now + kSweepInterval;
    for (const auto& [call, room] : rooms_) checkMembers(call, now);
    // Waits until the loop is over, because erasing a room within it would upset the iteration.
    std::erase_if(rooms_, [](const auto& entry) { return entry.second.members().empty(); });
}

}  // namespace vuder::media
