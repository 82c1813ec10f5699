#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "wire/message.h"

namespace vuder::server {

/// What the server gives as `reason.code` when it refuses or ends a call.
enum class EndReason { SessionClosed = 1, Kicked = 2, ConnectionLost = 3, UnknownSession = 4, CallFull = 5 };

/// The server's side of call signalling: session ids, who is in which call, and the signals that follow from that.
/// It knows no sockets and reads the replaceable clock. Not thread-safe.
class CallDirectory {
public:
    /// Must not call back into anything but the directory's queries.
    struct Listener {
        virtual ~Listener() = default;
        virtual void deliver(const QRVSignalPacket& packet) = 0;
        virtual void onMembersChanged(int64_t sessionId) = 0;
    };

    explicit CallDirectory(Listener& listener) : listener_(listener) {}

    /// A call signal whose `from` is its true sender.
    void onSignal(const QRVSignalPacket& signal);
    /// `namedCall` is the call that the client believes it is in, or 0.
    void onConnected(int64_t uid, int64_t namedCall);
    void onDisconnected(int64_t uid);
    /// Applies the timeouts; to be called about once a second.
    void expire();

    std::vector<int64_t> members(int64_t sessionId) const;

private:
    enum class MemberState { Left = 0, Invited = 1, Joined = 4 };

    struct Member {
        int index = 0;
        MemberState state = MemberState::Left;
        /// The steady time at which he is given up, while he is invited or without a connection; else 0.
        int64_t deadlineMs = 0;
    };

    struct Call {
        int64_t id = 0;
        bool multiparty = false;
        wire::Json option;
        std::vector<std::string> relays;
        std::map<int64_t, Member> members;  ///< Leavers stay listed.
        int64_t lastChangeTime = 0;         ///< 0 while one-to-one.

        MemberState stateOf(int64_t uid) const;
        std::vector<int64_t> in(MemberState state) const;
        bool hasRoomFor(int64_t uid) const;
        wire::Json picture() const;
    };

    /// A session id that a user has asked for.
    struct Reservation {
        std::string requestUuid;
        int64_t sessionId = 0;
        int64_t expiresMs = 0;
        bool used = false;
    };

    // calldirectory.cpp
    Call* find(int64_t sessionId);
    void onSidRequest(const QRVSignalPacket& signal);
    void onSignalWithoutCall(const QRVSignalPacket& signal);
    bool takeReservation(int64_t uid, int64_t sessionId);
    void startCall(const QRVSignalPacket& invite);
    void onOneToOneSignal(Call& call, const QRVSignalPacket& signal);
    void setState(Call& call, int64_t uid, MemberState state);
    /// Takes a member out and tells the others. May end the call.
    void drop(Call& call, int64_t uid);
    void endCall(Call& call);
    void send(int64_t to, wire::CallSignal type, int64_t sessionId, wire::Json info = {}, wire::Json option = {});
    static wire::Json reasonInfo(EndReason reason);

    // calldirectory_multiparty.cpp
    void onMultipartySignal(Call& call, const QRVSignalPacket& signal);
    void onMemberOperation(Call& call, const QRVSignalPacket& signal);
    void onStateSync(const Call& call, const QRVSignalPacket& signal);
    void join(Call& call, int64_t uid, const std::vector<int64_t>& invitees);
    void invite(Call& call, int64_t inviter, const std::vector<int64_t>& invitees);
    void kick(Call& call, const std::vector<int64_t>& kicked);
    void closeSession(Call& call, int64_t closer);
    /// Stamps a change and sends the picture. Ends the call when nobody is left in it.
    void publish(Call& call);

    Listener& listener_;
    std::unordered_map<int64_t, Call> calls_;
    /// A user is in one call at most, which also bounds what he can make the server hold.
    std::unordered_map<int64_t, int64_t> callOfUser_;
    std::unordered_map<int64_t, std::deque<Reservation>> reservations_;
};

}  // namespace vuder::server
