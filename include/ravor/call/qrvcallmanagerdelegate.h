#pragma once

#include <ravor/call/qrvcallstatus.h>
#include <ravor/call/qrvcustomsignal.h>
#include <ravor/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

class LMVideoImageBuffer;
class QRVVideoFrameContext;

/// What `onRingStateChanged` reports.
enum QRVRingState : int { QRVRingStopped = 0, QRVRingOutgoing = 5, QRVRingIncoming = 6 };

/// The `onCallEvent` that says the uplink is too slow for video.
constexpr int kQRVCallEventLowBandwidth = 10;

/// How a host hears of its calls; it overrides what it needs.
///
/// Callbacks come on the call manager's serial queue, unless they name another thread. No lock is held meanwhile, so a
/// callback may use the call manager and add or remove delegates. One that blocks holds up the call.
/// `sid` is the call's id and `peer` the other user, or -1 in a multiparty call.
class RAVOR_API QRVCallManagerDelegate {
public:
    virtual ~QRVCallManagerDelegate() = default;

    /// An outgoing call has its id. `uid` is the own user when the server assigned it, and -1 when joining by id.
    virtual void onCallStarted(int64_t /*sid*/, int64_t /*uid*/) {}
    /// The own `cancel` has withdrawn the outgoing call.
    virtual void onSendCancel(int64_t /*sid*/, int64_t /*peer*/) {}
    /// An outgoing call got no answer in 30 seconds, or in 10 from the server for a multiparty one, and is over.
    virtual void onCallingTimeout(int64_t /*sid*/, int64_t /*peer*/) {}
    /// Never called; it keeps the layout of the table.
    virtual void onReserved4() {}
    /// The callee took the call; `onCallConnected` follows.
    virtual void onReceiveAccept(int64_t /*sid*/, int64_t /*peer*/) {}
    /// `code` is 0 when the peer declined; the server gives others.
    virtual void onReceiveReject(int64_t /*sid*/, int64_t /*peer*/, int /*code*/) {}
    /// The callee is in another call, and this one is over.
    virtual void onReceiveBusy(int64_t /*sid*/, int64_t /*peer*/) {}
    /// An incoming call, to be answered with `accept` or `reject`. `media` is the caller's; 2 is a call with video.
    virtual void onReceiveInvite(int64_t /*sid*/, int64_t /*peer*/, int /*media*/, std::string /*title*/) {}
    /// The caller withdrew the incoming call before it was answered.
    virtual void onReceiveCancel(int64_t /*sid*/, int64_t /*peer*/) {}
    /// The own `accept` has gone out; `onCallConnected` follows.
    virtual void onSendAccept(int64_t /*sid*/, int64_t /*peer*/) {}
    /// The own `reject` has gone out.
    virtual void onSendReject(int64_t /*sid*/, int64_t /*peer*/) {}
    /// An incoming call was not answered in 29 seconds, and has been rejected.
    virtual void onCalledTimeout(int64_t /*sid*/, int64_t /*peer*/) {}
    /// The call is under way: `onCallStatus` begins, and `onCallEnd` comes at its end, whoever ends it.
    virtual void onCallConnected(int64_t /*sid*/) {}
    /// `code` is 0 when either side hung up; the server gives others.
    virtual void onCallEnd(int64_t /*sid*/, int /*code*/) {}

    /// A new picture of a multiparty call's members, laid out as `QRVCallInfo` describes. It is shared: only read it.
    virtual void onMemberStates(std::shared_ptr<nlohmann::json> /*picture*/) {}
    /// The own user is among those who join. The ids are valid during the callback.
    virtual void onMembersJoin(const int64_t* /*uids*/, size_t /*count*/, int64_t /*sid*/) {}
    virtual void onMembersLeave(const int64_t* /*uids*/, size_t /*count*/, int64_t /*sid*/) {}

    /// On the main queue.
    virtual void onRemoteVideoFrame(std::shared_ptr<LMVideoImageBuffer> /*image*/,
                                    std::shared_ptr<QRVVideoFrameContext> /*context*/, int64_t /*uid*/) {}
    /// On the main queue.
    virtual void onLocalVideoFrame(std::shared_ptr<LMVideoImageBuffer> /*image*/,
                                   std::shared_ptr<QRVVideoFrameContext> /*context*/) {}

    /// On a thread of the transport library.
    virtual void onReceiveCustomSignal(QRVCustomSignal /*signal*/) {}
    /// Once a second while connected.
    virtual void onCallStatus(std::shared_ptr<QRVCallStatus> /*status*/) {}

    /// The level at which a remote user is heard. On the main queue.
    virtual void onAudioVolume(int /*volume*/, int64_t /*uid*/) {}
    /// The level of the own microphone. On the main queue.
    virtual void onAudioVolumeOfSelf(int /*volume*/) {}

    /// The bytes are valid during the callback, and null when there are none.
    virtual void onReceiveAppCommand(const uint8_t* /*bytes*/, size_t /*size*/, int64_t /*from*/) {}
    virtual void onReceiveAppData(const uint8_t* /*bytes*/, size_t /*size*/, int64_t /*from*/) {}

    /// An event of the transport session, on its thread, or `kQRVCallEventLowBandwidth` from 0, on the main queue.
    virtual void onCallEvent(int /*event*/, int64_t /*from*/) {}

    /// Never called; they keep the layout of the table.
    virtual void onReserved27() {}
    virtual void onReserved28() {}
    virtual void onReserved29() {}

    /// A `QRVRingState`. A call that ends by a timeout, or by a received reject, busy or cancel, or by the own
    /// `hangup`, reports only that: stop the ring tone there too.
    virtual void onRingStateChanged(int /*state*/) {}
    /// Once in a multiparty call, with the first picture that lists a user.
    virtual void onFirstMemberConnected(int64_t /*sid*/) {}
};
