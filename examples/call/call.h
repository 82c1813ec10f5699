#pragma once

#include <ravor/ravor.h>

#include <chrono>
#include <map>
#include <optional>

#include "options.h"
#include "snapshots.h"
#include "window.h"

/// One call from login to hang-up. It stops the main queue when it is over.
///
/// The SDK calls a delegate on several threads. Everything here is passed on to the main queue, where pictures arrive
/// anyway, so that the state needs no lock.
class Call : public QRVCallManagerDelegate, public std::enable_shared_from_this<Call> {
public:
    Call(RAVor& sdk, Options options, Profile profile);

    /// Logs in, and then calls, joins or waits.
    void start();
    /// For the host's loop, every few milliseconds. `interrupted` hangs up.
    void tick(bool interrupted);
    /// Closes the window and finishes the saved pictures. Returns what went wrong, if anything did.
    std::optional<std::string> finish();

    void onCallStarted(int64_t sid, int64_t uid) override;
    void onReceiveInvite(int64_t sid, int64_t peer, int media, std::string title) override;
    void onReceiveCancel(int64_t sid, int64_t peer) override;
    void onReceiveReject(int64_t sid, int64_t peer, int code) override;
    void onReceiveBusy(int64_t sid, int64_t peer) override;
    void onCallingTimeout(int64_t sid, int64_t peer) override;
    void onCallConnected(int64_t sid) override;
    void onCallEnd(int64_t sid, int code) override;
    void onMemberStates(std::shared_ptr<nlohmann::json> picture) override;
    void onMembersJoin(const int64_t* uids, size_t count, int64_t sid) override;
    void onMembersLeave(const int64_t* uids, size_t count, int64_t sid) override;
    void onCallEvent(int event, int64_t from) override;
    void onCallStatus(std::shared_ptr<QRVCallStatus> status) override;
    void onRemoteVideoFrame(Picture picture, std::shared_ptr<QRVVideoFrameContext> context, int64_t uid) override;
    void onLocalVideoFrame(Picture picture, std::shared_ptr<QRVVideoFrameContext> context) override;

private:
    using Clock = std::chrono::steady_clock;

    /// What has arrived of one party since the last status line.
    struct RemoteVideo {
        LMVideoSize size;
        int frames = 0;
    };

    void onMain(std::function<void()> task);
    void place();
    void printStatus(const QRVCallStatus& status);
    void end(std::optional<std::string> failure);
    /// Ends the call for a reason that is a failure unless it had connected.
    void endedBy(const std::string& reason);
    int64_t secondsConnected() const;

    RAVor& sdk_;
    const Options options_;
    const Profile profile_;
    std::shared_ptr<QRVCallManagerProtocol> manager_;
    std::optional<Snapshots> snapshots_;
    std::unique_ptr<Window> window_;
    std::map<int64_t, RemoteVideo> remotes_;
    std::optional<Clock::time_point> connectedAt_;
    Clock::time_point lastStatusAt_;
    bool hadCompany_ = false;
    bool over_ = false;
    std::optional<std::string> failure_;
};
