// Logging in, and placing and answering calls.

#include "host.h"

// Turns the SDK's call callbacks into events that a test can await, and the test's commands into
// calls on the facade and the call manager. A command that places or answers a call gives no
// outcome in its reply: that comes later as an event, so the harness runs "callOneOne", takes the
// sid from "getCallInfo", and awaits the callee's invite with that sid before it accepts. The
// conversion below lets a status travel as JSON; it stands outside the namespaces because nlohmann
// looks it up in the namespace of the type.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(QRVCallStatus, trafficIn, trafficOut, bandwidthDown, bandwidthUp, avgRTT, repairRate,
                                   audioQuality, jitterCount, lossRateDown, lossRateUp, jitterBufferLoss,
                                   networkReachable)

namespace party {
namespace {

using Calls = QRVCallManagerProtocol;
using Uids = std::vector<int64_t>;

/// Each callback becomes the event of its name, with its arguments.
struct CallEvents : QRVCallManagerDelegate {
    // The event's name is the method's own name through __func__, so emitting from inside a lambda
    // would change it. The braces become a JSON array in which the order counts: a test reads the
    // sid as element 0.
    void onCallStarted(int64_t sid, int64_t uid) override { emit(__func__, {sid, uid}); }
    void onSendCancel(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    void onCallingTimeout(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    void onReceiveAccept(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    void onReceiveReject(int64_t sid, int64_t peer, int code) override { emit(__func__, {sid, peer, code}); }
    void onReceiveBusy(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    // The harness tells an invite of this call from a late one of an earlier call by elements 0
    // and 1, sid and peer. The string is not passed on.
    void onReceiveInvite(int64_t sid, int64_t peer, int media, std::string) override {
        emit(__func__, {sid, peer, media});
    }
    void onReceiveCancel(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    void onSendAccept(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    void onSendReject(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    void onCalledTimeout(int64_t sid, int64_t peer) override { emit(__func__, {sid, peer}); }
    void onCallConnected(int64_t sid) override { emit(__func__, {sid}); }
    void onCallEnd(int64_t sid, int code) override { emit(__func__, {sid, code}); }
    // The array is spelled out because braces round a lone Json value may be taken as a copy of
    // it. The picture must stay one argument, as awaitMembers reads args[0].
    void onMemberStates(std::shared_ptr<Json> picture) override { emit(__func__, Json::array({*picture})); }
    // Pointer and count become one nested list: users 11 and 22 in call 5 give [[11,22],5], and a
    // count of 0 gives an empty list.
    void onMembersJoin(const int64_t* uids, size_t count, int64_t sid) override {
        emit(__func__, {Uids(uids, uids + count), sid});
    }
    void onMembersLeave(const int64_t* uids, size_t count, int64_t sid) override {
        emit(__func__, {Uids(uids, uids + count), sid});
    }
    // The quality is worked out by a method and is not among the converted fields, so it goes
    // along as a second argument.
    void onCallStatus(std::shared_ptr<QRVCallStatus> status) override {
        emit(__func__, {*status, status->getNetworkQuality()});
    }
    void onCallEvent(int event, int64_t from) override { emit(__func__, {event, from}); }
    void onRingStateChanged(int state) override { emit(__func__, {state}); }
    void onFirstMemberConnected(int64_t sid) override { emit(__func__, {sid}); }
};

// Built during static initialisation, whose order across source files is not fixed, so its making
// must not lean on another file's globals.
const Listener kCallEvents(std::make_shared<CallEvents>());

// Each field is loaded on its own, so a call that changes meanwhile can leave old and new values
// side by side.
Json callInfo() {
    const auto info = calls().getCallInfo();
    return {{"mode", info->mode.load()}, {"sid", info->sid.load()},     {"me", info->me.load()},
            {"peer", info->peer.load()}, {"media", info->media.load()}, {"myIndex", info->myIndex.load()}};
}

/// Emits "settled" once the call manager's queue has run all that was queued on it before. Of the operations that take
/// a completion, only the member operations place no call; outside a call they are refused and send nothing, and
/// nobody is user 0.
void settle() {
    // The command's reply does not wait for the queue; the event does, which is why Party::settle
    // runs the one and then awaits the other. An event left over from an earlier settle would end
    // the next wait too soon.
    calls().kickMultiparty({0}, 0, emitting("settled"));
}

// Arguments are matched by position: run("callOneOne", 22, 1) calls user 22 with media 1. Lambdas
// stand where a method also wants a completion, which JSON cannot carry.
const Commands kCallCommands{
    {"loginDirect", [](int64_t uid, std::string token) { kit().loginDirect(uid, token, emitting("loggedIn")); }},
    {"uploadLog", [](std::string path) { kit().uploadLog(path, emitting("logUploaded")); }},
    {"onResumeApplication", &RAVor::onResumeApplication},

    {"callOneOne", [](int64_t uid, int media) { calls().callOneOne(uid, media, nullptr, nullptr); }},
    {"callMultiparty", [](Uids uids, int media) { calls().callMultiparty(uids, media, nullptr, nullptr); }},
    {"joinMultiparty", [](int64_t sid, int media) { calls().joinMultiparty(sid, media, nullptr, nullptr); }},
    {"inviteMultiparty", [](Uids uids, int64_t sid) { calls().inviteMultiparty(uids, sid, nullptr); }},
    {"kickMultiparty", [](Uids uids, int64_t sid) { calls().kickMultiparty(uids, sid, nullptr); }},
    {"accept", &Calls::accept},
    {"reject", &Calls::reject},
    {"cancel", &Calls::cancel},
    {"hangup", &Calls::hangup},
    {"hangupAndCloseSession", &Calls::hangupAndCloseSession},
    {"requestRecord", &Calls::requestRecord},
    {"getCurrentState", &Calls::getCurrentState},
    {"getCallInfo", callInfo},
    {"settle", settle},

    {"avgRTT", &RAVor::avgRTT},
    {"bandwidthDown", &RAVor::bandwidthDown},
    {"bandwidthUp", &RAVor::bandwidthUp},
    {"averageLossRateDown", &RAVor::averageLossRateDown},
    {"getBandwidthUpperLimit", &Calls::getBandwidthUpperLimit},
    {"setBandwidthUpperLimit", &Calls::setBandwidthUpperLimit},
};

}  // namespace
}  // namespace party
