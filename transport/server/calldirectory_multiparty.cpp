/*
 * Runs calls of several people by moving each member between Left, Invited and Joined as his
 * signals come in. Handlers change states first and then call publish, which stamps the call with
 * a new time and sends everyone who has joined the same picture of it. When nobody is joined any
 * more, publish ends the call instead. A handler therefore publishes last, or copies what it still
 * needs beforehand.
 */
#include <vuder/clock.h>

#include <algorithm>

#include "server/calldirectory.h"

namespace vuder::server {

using wire::CallSignal;
using wire::Json;

// JSON keys are text, so a member 42 with index 3 appears under "42" with "i" set to 3.
Json CallDirectory::Call::picture() const {
    Json states = Json::object();
    for (const auto& [uid, member] : members) {
        states[std::to_string(uid)] = {{"state", static_cast<int>(member.state)}, {"i", member.index}};
    }
    return {{"lastChangeTime", lastChangeTime}, {"states", std::move(states)}};
}

// The receiver is not looked at: a party whose call has just been upgraded still addresses his former peer.
void CallDirectory::onMultipartySignal(Call& call, const QRVSignalPacket& signal) {
    const int64_t sender = signal.from;
    // Read once, before anything changes, so every case below judges the sender by the state he
    // was in when the signal arrived.
    const MemberState state = call.stateOf(sender);
    switch (static_cast<CallSignal>(signal.type)) {
        case CallSignal::Invite: return join(call, sender, {});
        case CallSignal::Accept:
            // An Accept that comes after the invitation is gone gets an End, so the client does
            // not wait in a call it is not part of. A repeated Accept from a joined member changes
            // nothing.
            if (state == MemberState::Left) {
                send(sender, CallSignal::End, call.id, reasonInfo(EndReason::UnknownSession));
            } else if (state == MemberState::Invited) {
                setState(call, sender, MemberState::Joined);
                publish(call);
            }
            return;
        case CallSignal::Reject:
        case CallSignal::Busy:
            // Only an open invitation can be refused; a late Reject or Busy does not put out
            // someone who has joined.
            if (state == MemberState::Invited) drop(call, sender);
            return;
        case CallSignal::Cancel:
        case CallSignal::End:
            // Only a joined member can close the call for all. From an invited one, or without the
            // flag, the signal just removes the sender.
            if (state == MemberState::Joined && wire::field<bool>(signal.info, "closeSession").value_or(false)) {
                closeSession(call, sender);
            } else if (state != MemberState::Left) {
                drop(call, sender);
            }
            return;
        default: return;
    }
}

void CallDirectory::onMemberOperation(Call& call, const QRVSignalPacket& signal) {
    const auto operation = wire::field<std::string>(signal.info, "op");
    const auto users = wire::listField<int64_t>(signal.info, "members");
    if (call.stateOf(signal.from) != MemberState::Joined || users.empty()) return;

    if (operation == "invite") {
        // Set before anyone is invited and never cleared here; a kick is ignored until then.
        call.multiparty = true;
        invite(call, signal.from, users);
        publish(call);
    } else if (operation == "kick" && call.multiparty) {
        kick(call, users);
    }
}

void CallDirectory::onStateSync(const Call& call, const QRVSignalPacket& signal) {
    // A missing time is an empty optional, which equals no number, so such a client gets the full
    // picture.
    const bool current = wire::field<int64_t>(signal.info, "lastChangeTime") == call.lastChangeTime;
    send(signal.from, CallSignal::StateInfo, call.id,
         current ? Json{{"lastChangeTime", call.lastChangeTime}} : call.picture());
}

void CallDirectory::join(Call& call, int64_t uid, const std::vector<int64_t>& invitees) {
    if (!call.hasRoomFor(uid)) return send(uid, CallSignal::Reject, call.id, reasonInfo(EndReason::CallFull));

    // Must be read before setState, which would make it true for everyone. A client that repeats
    // its Invite gets the Accept and the picture again, while the others hear nothing and nobody
    // is invited twice.
    const bool repeated = call.stateOf(uid) == MemberState::Joined;
    setState(call, uid, MemberState::Joined);
    send(uid, CallSignal::Accept, call.id, {{"relays", call.relays}});
    if (repeated) return send(uid, CallSignal::MemberState, call.id, call.picture());
    invite(call, uid, invitees);
    publish(call);
}

void CallDirectory::invite(Call& call, int64_t inviter, const std::vector<int64_t>& invitees) {
    std::vector<int64_t> invited;
    for (const int64_t uid : invitees) {
        const bool isUser = uid != 0 && uid != QRVSignalPacket::kServer;
        // The state is set within the loop, so a list such as 7, 7 invites user 7 once: the second
        // time he is no longer Left.
        if (!isUser || call.stateOf(uid) != MemberState::Left || !call.hasRoomFor(uid)) continue;
        setState(call, uid, MemberState::Invited);
        invited.push_back(uid);
    }
    const Json info{{"op", "invite"}, {"opsrc", inviter}, {"members", invited}, {"relays", call.relays}};
    for (const int64_t uid : invited) send(uid, CallSignal::Invite, call.id, info, call.option);
}

void CallDirectory::kick(Call& call, const std::vector<int64_t>& kicked) {
    // Publishing may end the call, so the id and the indexes are copied first for the End signals
    // sent afterwards.
    const int64_t id = call.id;
    std::vector<std::pair<int64_t, int>> removed;
    for (const int64_t uid : kicked) {
        if (call.stateOf(uid) == MemberState::Left) continue;
        setState(call, uid, MemberState::Left);
        removed.emplace_back(uid, call.members[uid].index);
    }
    if (removed.empty()) return;

    publish(call);
    for (const auto& [uid, index] : removed) {
        Json info = reasonInfo(EndReason::Kicked);
        info["idx"] = index;
        send(uid, CallSignal::End, id, std::move(info));
    }
}

void CallDirectory::closeSession(Call& call, int64_t closer) {
    for (const int64_t uid : call.in(MemberState::Joined)) {
        setState(call, uid, MemberState::Left);
        if (uid != closer) send(uid, CallSignal::End, call.id, reasonInfo(EndReason::SessionClosed));
    }
    // Nobody is joined now, so this cancels the open invitations and ends the call.
    publish(call);
}

void CallDirectory::publish(Call& call) {
    // Grows strictly even if the clock stands still or steps back: after 1000, a clock reading of
    // 990 gives 1001. onStateSync relies on this, since it takes equal times to mean an unchanged
    // call.
    call.lastChangeTime = std::max(currentTimeMs(), call.lastChangeTime + 1);
    const auto present = call.in(MemberState::Joined);
    if (present.empty()) {
        for (const int64_t uid : call.in(MemberState::Invited)) send(uid, CallSignal::Cancel, call.id);
        return endCall(call);
    }
    const Json picture = call.picture();
    for (const int64_t uid : present) send(uid, CallSignal::MemberState, call.id, picture);
}

}  // namespace vuder::server
