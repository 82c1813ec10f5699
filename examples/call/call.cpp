/*
 * Runs one call as a chain of events: `start` logs in, the login leads to `place`, and the SDK's
 * callbacks, pictures apart, pass what follows through `onMain` to the main queue. Every ending,
 * from a callback or from `tick`, reaches `end`, directly or by `endedBy`, and the first one fixes
 * the outcome that `finish` returns. `connectedAt_` divides the call: until it is set, an ending
 * counts as a failure, remote pictures are dropped and no time is counted.
 */
#include "call.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "console.h"

using std::to_string;

namespace {

constexpr int64_t kServer = -1;

std::string nameOf(int64_t peer) {
    return peer == kServer ? "the server" : "user " + to_string(peer);
}

// The server's codes for why a call ended or a party was refused. The SDK passes them on as numbers.
constexpr int kHungUp = 0;
constexpr int kClosedForEverybody = 1;
constexpr int kKicked = 2;
constexpr int kConnectionLost = 3;
constexpr int kUnknownCall = 4;
constexpr int kCallFull = 5;

/// Whether a call that ends with `code` ended as its parties meant it to.
bool isOrdinaryEnd(int code) {
    return code == kHungUp || code == kClosedForEverybody || code == kKicked;
}

std::string reasonOf(int code) {
    switch (code) {
        case kHungUp: return "the call was hung up";
        case kClosedForEverybody: return "the call was closed for everybody";
        case kKicked: return "you were removed from the call";
        case kConnectionLost: return "the other side lost its connection";
        case kUnknownCall: return "the server does not know this call";
        case kCallFull: return "the call is full";
        default: return "the server ended the call with code " + to_string(code);
    }
}

}  // namespace

Call::Call(RAVor& sdk, Options options, Profile profile)
    : sdk_(sdk), options_(std::move(options)), profile_(std::move(profile)), manager_(sdk.getCallManager()) {
    if (!options_.saveDirectory.empty()) snapshots_.emplace(options_.saveDirectory);
    // Now, because loading a graphics driver can take seconds.
    if (options_.video || options_.answer) window_ = Window::open("ravor-call: " + nameOf(profile_.uid));
}

void Call::start() {
    // `shared_from_this` needs a `Call` that a `shared_ptr` already owns, so this cannot move into
    // the constructor.
    manager_->addDelegate(shared_from_this());
    // The option counts in thousands: 500 is passed on as 500000.
    if (options_.maxKbits) manager_->setVideoMaxAvergeBitrate(*options_.maxKbits * 1000);
    sdk_.loginDirect(profile_.uid, profile_.token, [self = shared_from_this()](int result) {
        // If the user interrupts during the login, `onMain` drops this task, and no call is placed
        // afterwards.
        self->onMain([self, result] {
            if (result != QRVLoginOk) return self->end(std::string("login failed: ") + loginResultText(result));
            say("logged in as " + nameOf(self->profile_.uid));
            self->place();
        });
    });
}

void Call::place() {
    const int media = options_.video ? QRVCallInfo::kVideoMedia : QRVCallInfo::kAudioMedia;
    // The order decides when several options are set: waiting comes before joining, and joining
    // before calling. Anything but exactly one callee makes a multiparty call.
    if (options_.answer) {
        say("waiting for a call");
    } else if (options_.join) {
        manager_->joinMultiparty(*options_.join, media, nullptr, nullptr);
    } else if (options_.callees.size() == 1) {
        manager_->callOneOne(options_.callees.front(), media, nullptr, nullptr);
    } else {
        manager_->callMultiparty(options_.callees, media, nullptr, nullptr);
    }
}

void Call::tick(bool interrupted) {
    const bool windowClosed = window_ && !window_->refresh();
    // Only connected time counts, so a long wait for an answer does not use up the limit.
    const bool timeIsUp = connectedAt_ && options_.seconds && secondsConnected() >= *options_.seconds;
    if (interrupted || windowClosed || timeIsUp) endedBy("hung up");
}

void Call::endedBy(const std::string& reason) {
    if (!connectedAt_) return end(reason + " before the call connected");
    // `tick` comes here without the check in `onMain`, and may do so again after the end. The
    // reason must not be printed twice.
    if (!over_) say(reason);
    end(std::nullopt);
}

void Call::end(std::optional<std::string> failure) {
    // The first ending wins. The flag is set before `hangup`, so that whatever events the hang-up
    // causes are dropped by `onMain` and cannot replace the outcome.
    if (std::exchange(over_, true)) return;
    failure_ = std::move(failure);
    manager_->hangup();  // Harmless when the call is already over.
    QRVDispatch::sharedInst()->stopMainQueue();
}

std::optional<std::string> Call::finish() {
    window_.reset();
    snapshots_.reset();
    return failure_;
}

void Call::onMain(std::function<void()> task) {
    // Holding `self` keeps the call alive until the task has run, which is why the callbacks below
    // may capture a bare `this`.
    QRVDispatch::sharedInst()->runAsyncOnMainQueue([self = shared_from_this(), task = std::move(task)] {
        // Checked when the task runs, not when it is queued, so events still waiting when the call
        // ends have no effect.
        if (!self->over_) task();
    });
}

void Call::onCallStarted(int64_t sid, int64_t /*uid*/) {
    onMain([this, sid] { say((options_.join ? "joining session " : "calling, session ") + to_string(sid)); });
}

void Call::onReceiveInvite(int64_t sid, int64_t peer, int media, std::string /*title*/) {
    onMain([this, sid, peer, media] {
        if (!options_.answer) return manager_->reject();
        say(std::string("incoming ") + (media == QRVCallInfo::kVideoMedia ? "video" : "audio") + " call from " +
            (peer == kServer ? "a group" : nameOf(peer)) + ", session " + to_string(sid));
        manager_->accept();
    });
}

void Call::onReceiveCancel(int64_t /*sid*/, int64_t /*peer*/) {
    onMain([this] { endedBy("the caller gave up"); });
}

void Call::onReceiveReject(int64_t sid, int64_t peer, int code) {
    onMain([this, sid, peer, code] {
        // Code 0 here is the other party's own refusal. Other codes are explained: 5 on joining
        // session 7 gives "cannot join session 7: the call is full".
        if (code == kHungUp) return end(nameOf(peer) + " declined the call");
        end((options_.join ? "cannot join session " + to_string(sid) : "cannot call " + nameOf(peer)) + ": " +
            reasonOf(code));
    });
}

void Call::onReceiveBusy(int64_t /*sid*/, int64_t peer) {
    onMain([this, peer] { end(nameOf(peer) + " is busy"); });
}

void Call::onCallingTimeout(int64_t /*sid*/, int64_t peer) {
    onMain([this, peer] { end(nameOf(peer) + " did not answer"); });
}

void Call::onCallConnected(int64_t /*sid*/) {
    onMain([this] {
        connectedAt_ = lastStatusAt_ = Clock::now();
        say("connected");
    });
}

void Call::onCallEnd(int64_t /*sid*/, int code) {
    // An ordinary end is a success once connected. Any other code, such as 3 for a lost
    // connection, is a failure however long the call lasted.
    onMain([this, code] { isOrdinaryEnd(code) ? endedBy(reasonOf(code)) : end(reasonOf(code)); });
}

// A multiparty call goes on with a single member, so it is for the host to see that nobody else will come.
void Call::onMemberStates(std::shared_ptr<nlohmann::json> picture) {
    constexpr int kLeft = 0;
    constexpr int kInCall = 4;
    bool expected = false;
    bool present = false;
    for (const auto& [uid, member] : picture->at("states").items()) {
        // Our own entry would otherwise always count as company. The keys are strings, hence the
        // conversion.
        if (uid == to_string(profile_.uid)) continue;
        expected |= member.at("state") != kLeft;
        present |= member.at("state") == kInCall;
    }
    // The JSON is read before queuing, so the task carries just the two flags.
    onMain([this, expected, present] {
        hadCompany_ |= present;
        // `hadCompany_` stays set once somebody was in the call. With states 4 and then 0 for the
        // only other member, the call ends as "everybody else has left"; with 0 from the start it
        // is a failure.
        if (!expected) hadCompany_ ? endedBy("everybody else has left") : end("everybody is busy or did not answer");
    });
}

void Call::onMembersJoin(const int64_t* uids, size_t count, int64_t /*sid*/) {
    // The ids are copied because the task runs later, when the caller's array may be gone.
    onMain([joined = std::vector(uids, uids + count)] {
        for (const int64_t uid : joined) say(nameOf(uid) + " joined");
    });
}

void Call::onMembersLeave(const int64_t* uids, size_t count, int64_t /*sid*/) {
    onMain([this, left = std::vector(uids, uids + count)] {
        for (const int64_t uid : left) {
            say(nameOf(uid) + " left");
            // The erasure comes first in the condition: it must happen without a window too, or
            // the status line would go on listing the party.
            if (remotes_.erase(uid) > 0 && window_) window_->removeRemote(uid);
        }
    });
}

void Call::onCallEvent(int event, int64_t from) {
    onMain([event, from] {
        say(event == kQRVCallEventLowBandwidth ? "too little bandwidth for video"
                                               : "event " + to_string(event) + " from " + nameOf(from));
    });
}

void Call::onCallStatus(std::shared_ptr<QRVCallStatus> status) {
    onMain([this, status = std::move(status)] { printStatus(*status); });
}

void Call::printStatus(const QRVCallStatus& status) {
    const auto now = Clock::now();
    // The exchange also starts the next interval. The first one begins when the call connects.
    const std::chrono::duration<double> elapsed = now - std::exchange(lastStatusAt_, now);
    std::ostringstream line;
    line << secondsConnected() << " s: score " << status.getNetworkQuality() << ", rtt " << status.avgRTT
         << " ms, loss " << status.lossRateUp << "% up " << status.lossRateDown << "% down, " << status.trafficOut
         << " kbit/s out " << status.trafficIn << " in";
    for (auto& [uid, video] : remotes_) {
        // Reading the count resets it, so each line shows its own interval: 60 frames in 2 s print
        // as 30 fps.
        line << ", " << nameOf(uid) << ' ' << video.size.width << 'x' << video.size.height << " at "
             << std::lround(std::exchange(video.frames, 0) / elapsed.count()) << " fps";
    }
    say(line.str());
}

void Call::onRemoteVideoFrame(Picture picture, std::shared_ptr<QRVVideoFrameContext> /*context*/, int64_t uid) {
    // Pictures arrive on the main queue and skip `onMain`, so the check for the end has to be made
    // here.
    if (over_ || !connectedAt_) return;
    RemoteVideo& video = remotes_[uid];
    video.size = picture->getImageSize();
    ++video.frames;
    if (snapshots_) snapshots_->offer(picture, uid, secondsConnected());
    if (window_) window_->showRemote(uid, picture);
}

void Call::onLocalVideoFrame(Picture picture, std::shared_ptr<QRVVideoFrameContext> /*context*/) {
    if (!over_ && window_) window_->showPreview(picture);
}

int64_t Call::secondsConnected() const {
    // Whole seconds, rounded down: 2.9 s gives 2.
    return connectedAt_ ? std::chrono::floor<std::chrono::seconds>(Clock::now() - *connectedAt_).count() : 0;
}
