#pragma once

// The names by which the call's state machine knows its states and events.

namespace callstate {

inline constexpr char kIdle[] = "Idle";
inline constexpr char kCalling[] = "Calling";  ///< An outgoing call that has not been answered.
inline constexpr char kCalled[] = "Called";    ///< An incoming call that has not been answered.
inline constexpr char kInCall[] = "InCall";

}  // namespace callstate

namespace callevent {

inline constexpr char kInvite[] = "invite";
inline constexpr char kAccept[] = "accept";
inline constexpr char kReject[] = "reject";
inline constexpr char kCancel[] = "cancel";
inline constexpr char kEnd[] = "end";
inline constexpr char kInviteMember[] = "invite_member";
inline constexpr char kKickMember[] = "kick_member";
inline constexpr char kRecvInvite[] = "recv_invite";
inline constexpr char kRecvSidCreated[] = "recv_sid_created";
inline constexpr char kRecvRing[] = "recv_ring";
inline constexpr char kRecvServerRing[] = "recv_server_ring";
inline constexpr char kRecvAccept[] = "recv_accept";
inline constexpr char kRecvReject[] = "recv_reject";
inline constexpr char kRecvCancel[] = "recv_cancel";
inline constexpr char kRecvBusy[] = "recv_busy";
inline constexpr char kRecvEnd[] = "recv_end";
inline constexpr char kRecvMemberState[] = "recv_member_state";
inline constexpr char kTimeoutCalling[] = "timeout_calling";
inline constexpr char kTimeoutCalled[] = "timeout_called";
inline constexpr char kCallkitActiveAudio[] = "callkit_active_audio";
inline constexpr char kCallkitDeactiveAudio[] = "callkit_deactive_audio";

}  // namespace callevent
