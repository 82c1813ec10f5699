/*
 * Keeps track of calls and answers the signals that users send about them. onSignal sorts a signal
 * by whether its call exists and its sender belongs to it; an invite with a reserved id starts a
 * call, and later signals go to the one-to-one or the multiparty handling. setState moves a user
 * between states and keeps callOfUser_ in step with the members, while endCall removes a call as a
 * whole. Lost connections and unanswered invites only have deadlines, which take effect when
 * expire is called.
 */
#include "server/calldirectory.h"

#include <vuder/clock.h>
#include <vuder/log.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

namespace vuder::server {

using wire::CallSignal;
using wire::Json;

namespace {

constexpr int64_t kServer = QRVSignalPacket::kServer;
constexpr int64_t kConnectionGraceMs = 20'000;
constexpr int64_t kInviteTimeoutMs = 30'000;
/// The parties of a one-to-one call time out by themselves; this only clears up after those that do not.
constexpr int64_t kOneToOneInviteTimeoutMs = 60'000;
constexpr int64_t kReservationLifeMs = 60'000;
constexpr size_t kReservationsPerUser = 16;
constexpr size_t kMaxListedMembers = 256;
constexpr uint32_t kSignalTtlSeconds = 40;

/// Whoever knows an id can join its call, so it is hard to guess. 53 bits stay exact in any JSON reader.
int64_t randomSessionId() {
    uint64_t bits = 0;
    arc4random_buf(&bits, sizeof bits);
    // The result lies between 1 and 2^53 - 1; 0 is left out because onConnected takes it for no
    // call.
    return static_cast<int64_t>(bits % ((uint64_t{1} << 53) - 1)) + 1;
}

bool isObjectOrNothing(const Json& value) {
    // empty() holds for null and for an empty array, but not for a string, even "".
    return value.is_object() || value.empty();
}

/// A client drops such a signal. Acting on it here would take the call from under a party who was never told.
bool hasMistypedReason(const QRVSignalPacket& signal) {
    const auto type = static_cast<CallSignal>(signal.type);
    if (type != CallSignal::End && type != CallSignal::Reject) return false;
    const Json& info = signal.info;
    // contains is false for anything but an object, so `at` is reached only on one.
    return !isObjectOrNothing(info) || (info.contains("reason") && !isObjectOrNothing(info.at("reason")));
}

}  // namespace

CallDirectory::MemberState CallDirectory::Call::stateOf(int64_t uid) const {
    const auto member = members.find(uid);
    return member == members.end() ? MemberState::Left : member->second.state;
}

std::vector<int64_t> CallDirectory::Call::in(MemberState state) const {
    std::vector<int64_t> users;
    for (const auto& [uid, member] : members) {
        if (member.state == state) users.push_back(uid);
    }
    return users;
}

bool CallDirectory::Call::hasRoomFor(int64_t uid) const {
    // Leavers count too: with 256 users listed there is no room for a new one, but a listed one
    // may return.
    return members.size() < kMaxListedMembers || members.contains(uid);
}

std::vector<int64_t> CallDirectory::members(int64_t sessionId) const {
    const auto call = calls_.find(sessionId);
    return call == calls_.end() ? std::vector<int64_t>() : call->second.in(MemberState::Joined);
}

CallDirectory::Call* CallDirectory::find(int64_t sessionId) {
    const auto call = calls_.find(sessionId);
    return call == calls_.end() ? nullptr : &call->second;
}

void CallDirectory::onSignal(const QRVSignalPacket& signal) {
    const auto type = static_cast<CallSignal>(signal.type);
    if (type == CallSignal::SidRequest) return onSidRequest(signal);
    if (hasMistypedReason(signal)) {
        QRV_DETAIL("dropped a mistyped signal: %s", signal.toString().c_str());
        return;
    }

    Call* call = find(signal.session_id);
    // An invite addressed to the server is how an outsider enters an existing multiparty call.
    // Leavers stay listed, so they still pass as members in the next check.
    const bool joining = call && call->multiparty && type == CallSignal::Invite && signal.to == kServer;
    if (!call || !(joining || call->members.contains(signal.from))) return onSignalWithoutCall(signal);

    switch (type) {
        case CallSignal::StateSync: return onStateSync(*call, signal);
        case CallSignal::MemberOperation: return onMemberOperation(*call, signal);
        case CallSignal::ExtensionOp:
            QRV_TRACE("extension_op accepted, but there is no recorder: %s", signal.toString().c_str());
            return;
        default: return call->multiparty ? onMultipartySignal(*call, signal) : onOneToOneSignal(*call, signal);
    }
}

void CallDirectory::onSidRequest(const QRVSignalPacket& signal) {
    auto& own = reservations_[signal.from];
    // A repeated request with the same uuid gets the same id again and takes up no further place.
    auto reservation = std::ranges::find(own, signal.uuid, &Reservation::requestUuid);
    if (reservation == own.end()) {
        // The seventeenth request pushes out the oldest reservation, used or not.
        if (own.size() == kReservationsPerUser) own.pop_front();
        own.push_back({signal.uuid, randomSessionId(), steadyTimeMs() + kReservationLifeMs});
        reservation = std::prev(own.end());
    }
    send(signal.from, CallSignal::SidCreated, reservation->sessionId);
}

bool CallDirectory::takeReservation(int64_t uid, int64_t sessionId) {
    auto& own = reservations_[uid];
    const auto reservation = std::ranges::find(own, sessionId, &Reservation::sessionId);
    // `used` stays set after the call has ended, so a reservation starts one call at most.
    return reservation != own.end() && !std::exchange(reservation->used, true) && !calls_.contains(sessionId);
}

/// The call does not exist, or is none of the sender's business; he is not told which.
void CallDirectory::onSignalWithoutCall(const QRVSignalPacket& signal) {
    switch (static_cast<CallSignal>(signal.type)) {
        case CallSignal::Invite:
            // The self-invite is ruled out first, as takeReservation uses up the id.
            if (signal.to != signal.from && takeReservation(signal.from, signal.session_id)) return startCall(signal);
            return send(signal.from, CallSignal::Reject, signal.session_id, reasonInfo(EndReason::UnknownSession));
        case CallSignal::Accept:
        case CallSignal::StateSync:
            return send(signal.from, CallSignal::End, signal.session_id, reasonInfo(EndReason::UnknownSession));
        default: QRV_DETAIL("dropped a signal outside its sender's calls: %s", signal.toString().c_str());
    }
}

void CallDirectory::startCall(const QRVSignalPacket& invite) {
    // The reference survives later changes to calls_, as an unordered_map does not move its
    // elements; setState may erase the inviter's former call while this one is in use.
    Call& call = calls_[invite.session_id];
    call.id = invite.session_id;
    call.multiparty = invite.to == kServer;
    call.option = invite.option;
    call.relays = wire::listField<std::string>(invite.info, "relays");
    QRV_TRACE("user %" PRId64 " starts call %" PRId64, invite.from, call.id);
    if (call.multiparty) return join(call, invite.from, wire::listField<int64_t>(invite.info, "members"));

    setState(call, invite.from, MemberState::Joined);
    setState(call, invite.to, MemberState::Invited);
    listener_.deliver(invite);
}

void CallDirectory::onOneToOneSignal(Call& call, const QRVSignalPacket& signal) {
    const auto type = static_cast<CallSignal>(signal.type);
    if (signal.to == signal.from || !call.members.contains(signal.to)) {
        // It cannot be passed on, but its sender has left all the same.
        if (type == CallSignal::End || type == CallSignal::Cancel) drop(call, signal.from);
        return;
    }
    listener_.deliver(signal);
    // Only the invited party can accept or refuse; from the caller these signals are passed on but
    // change nothing.
    const bool invited = call.stateOf(signal.from) == MemberState::Invited;
    switch (type) {
        case CallSignal::Accept:
            if (invited) setState(call, signal.from, MemberState::Joined);
            break;
        case CallSignal::Reject:
        case CallSignal::Busy:
            if (invited) endCall(call);
            break;
        case CallSignal::Cancel:
        case CallSignal::End: endCall(call); break;
        default: break;
    }
}

void CallDirectory::setState(Call& call, int64_t uid, MemberState state) {
    const bool wasIn = call.stateOf(uid) == MemberState::Joined;
    const bool isIn = state == MemberState::Joined;
    if (isIn && !wasIn) {
        // This must precede the next line: drop erases the user's entry in callOfUser_, which
        // would otherwise take away the new call.
        if (callOfUser_.contains(uid)) drop(calls_.at(callOfUser_[uid]), uid);
        callOfUser_[uid] = call.id;
    } else if (wasIn && !isIn) {
        callOfUser_.erase(uid);
    }

    // Numbers follow the order of first appearance, 1 then 2; try_emplace leaves an existing
    // member alone, so whoever returns keeps his number.
    const int nextIndex = static_cast<int>(call.members.size()) + 1;
    Member& member = call.members.try_emplace(uid, Member{nextIndex}).first->second;
    member.state = state;
    const int64_t timeout = call.multiparty ? kInviteTimeoutMs : kOneToOneInviteTimeoutMs;
    // Any other state clears the deadline. A one-to-one invite at steady time 5000 lapses at
    // 65000.
    member.deadlineMs = state == MemberState::Invited ? steadyTimeMs() + timeout : 0;
    if (wasIn != isIn) listener_.onMembersChanged(call.id);
}

void CallDirectory::drop(Call& call, int64_t uid) {
    setState(call, uid, MemberState::Left);
    if (call.multiparty) return publish(call);
    for (const auto& [party, member] : call.members) {
        // This goes to an invited party as well, not just to one who has joined.
        if (party != uid) send(party, CallSignal::End, call.id, reasonInfo(EndReason::ConnectionLost));
    }
    endCall(call);
}

void CallDirectory::endCall(Call& call) {
    // Copied because the erase destroys `call`, while the id is needed afterwards.
    const int64_t id = call.id;
    for (const int64_t uid : call.in(MemberState::Joined)) callOfUser_.erase(uid);
    calls_.erase(id);
    QRV_TRACE("call %" PRId64 " is over", id);
    // Told after the erase, so that a listener who asks for the members gets none.
    listener_.onMembersChanged(id);
}

void CallDirectory::onConnected(int64_t uid, int64_t namedCall) {
    // He has hung up while he was away, or has been started anew.
    if (const auto current = callOfUser_.find(uid); current != callOfUser_.end() && current->second != namedCall) {
        drop(calls_.at(current->second), uid);
    }
    if (namedCall == 0) return;

    if (Call* call = find(namedCall); call && call->stateOf(uid) == MemberState::Joined) {
        // He is back within the grace period, so expire must no longer drop him.
        call->members[uid].deadlineMs = 0;
    } else {
        send(uid, CallSignal::End, namedCall, reasonInfo(EndReason::UnknownSession));
        // The signal above tells him that the call is over, so his open invitation goes too.
        if (call && call->stateOf(uid) == MemberState::Invited) drop(*call, uid);
    }
}

void CallDirectory::onDisconnected(int64_t uid) {
    // callOfUser_ lists joined users only, so an open invitation keeps its own deadline.
    if (const auto current = callOfUser_.find(uid); current != callOfUser_.end()) {
        calls_.at(current->second).members[uid].deadlineMs = steadyTimeMs() + kConnectionGraceMs;
    }
}

void CallDirectory::expire() {
    const int64_t now = steadyTimeMs();
    // Collected first, since drop changes calls_. Where both parties of a one-to-one call are
    // overdue, the first drop ends the call and find returns null for the second.
    std::vector<std::pair<int64_t, int64_t>> overdue;
    for (const auto& [id, call] : calls_) {
        for (const auto& [uid, member] : call.members) {
            if (member.deadlineMs != 0 && member.deadlineMs <= now) overdue.emplace_back(id, uid);
        }
    }
    for (const auto& [id, uid] : overdue) {
        if (Call* call = find(id)) drop(*call, uid);
    }
    // New reservations go to the back, so once the last has expired, all have. Empty lists come
    // from takeReservation, which creates one for a user who has never asked for an id.
    std::erase_if(reservations_,
                  [&](const auto& entry) { return entry.second.empty() || entry.second.back().expiresMs <= now; });
}

void CallDirectory::send(int64_t to, CallSignal type, int64_t sessionId, Json info, Json option) {
    // Changes in quick succession push the picture's time ahead of the clock, and clients ignore an end that is older.
    const Call* call = find(sessionId);
    QRVSignalPacket packet;
    packet.category = QRVSignalPacket::kCallCategory;
    packet.timestamp = std::max(currentTimeMs(), call ? call->lastChangeTime : 0);
    packet.from = kServer;
    packet.to = to;
    packet.ttl = kSignalTtlSeconds;
    packet.uuid = makeUuid();
    packet.type = static_cast<int32_t>(type);
    packet.session_id = sessionId;
    packet.option = std::move(option);
    packet.info = std::move(info);
    listener_.deliver(packet);
}

Json CallDirectory::reasonInfo(EndReason reason) {
    // UnknownSession becomes {"reason":{"code":4}}.
    return {{"reason", {{"code", static_cast<int>(reason)}}}};
}

}  // namespace vuder::server
