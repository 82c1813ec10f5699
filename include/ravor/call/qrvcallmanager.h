#pragma once

#include <ravor/audio/qrvaudioengine.h>
#include <ravor/call/qrvcallmanagerprotocol.h>
#include <ravor/data/qrvdataengine.h>
#include <ravor/export.h>
#include <ravor/video/qrvvideoengine.h>
#include <vuder/dispatch.h>
#include <vuder/guarded.h>
#include <vuder/transportsession.h>
#include <vuder/vuder.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

class QRVCallQuality;
class QRVCallSignal;
class QRVStateMachine;
class QRVTransition;

/// Runs one user's calls: it turns the host's operations, received signals and timers into events of the call's state
/// machine, and attaches the engines to the transport session while a call is connected.
///
/// All of that happens on its serial queue, which alone writes the machine, the timers, the call information and the
/// session. Hosts know it as `QRVCallManagerProtocol`; only one that builds its own engines needs this class.
class RAVOR_API QRVCallManager : public QRVCallManagerProtocol,
                                 public QRVSignalHandlerProtocol,
                                 public QRVTransportSessionDelegate,
                                 public std::enable_shared_from_this<QRVCallManager>,
                                 public QRVAudioEngineDelegate,
                                 public QRVVideoEngineDelegate,
                                 public QRVDataEngineDelegate {
public:
    /// Any of the engines may be null; calls then go without that kind of media.
    static std::shared_ptr<QRVCallManager> createWithVuder(std::shared_ptr<QRVVuder> vuder,
                                                           std::shared_ptr<QRVAudioEngine> audioEngine,
                                                           std::shared_ptr<QRVVideoEngine> videoEngine,
                                                           std::shared_ptr<QRVDataEngine> dataEngine);
    ~QRVCallManager() override;

    /// Creates the queue and subscribes to call and custom signals. It must precede every call operation.
    void registerSignalHandler();
    /// Ends a running call, closes the devices and lets go of the transport object and the engines. It waits as `close`
    /// does. Whatever is still queued afterwards does nothing. A manager made with `createWithVuder` is freed only
    /// after this: its call machine's handlers hold it until `destory` lets go of the machine.
    void destory();

    /// The one way out for every signal. False when the signal service was not ready, and the packet is lost.
    static bool sendSignalPacket(std::shared_ptr<QRVCallManager> manager,
                                 const std::shared_ptr<QRVSignalPacket>& packet);

    /// These four are null after `destory`.
    std::shared_ptr<QRVVuder> getVuder() const { return vuder.load(); }
    virtual std::shared_ptr<QRVAudioEngine> getAudioEngine() const { return audioEngine.load(); }
    virtual std::shared_ptr<QRVVideoEngine> getVideoEngine() const { return videoEngine.load(); }
    virtual std::shared_ptr<QRVDataEngine> getDataEngine() const { return dataEngine.load(); }

    // QRVCallManagerProtocol
    void prepareDevices(bool* microphone, bool* speaker, bool* camera, bool start) override;
    void releaseDevices() override;
    void callOneOne(int64_t callee, int media, Extra extra, Completion completion) override;
    void callMultiparty(std::vector<int64_t> callees, int media, Extra extra, Completion completion) override;
    void joinMultiparty(int64_t sid, int media, Extra extra, Completion completion) override;
    void inviteMultiparty(std::vector<int64_t> uids, int64_t sid, Completion completion) override;
    void kickMultiparty(std::vector<int64_t> uids, int64_t sid, Completion completion) override;
    void accept() override;
    void reject() override;
    void cancel() override;
    void hangup() override;
    void hangupAndCloseSession() override;
    void sendAppCommand(const std::vector<uint8_t>& bytes, int64_t receiver) override;
    void sendAppCommand(const std::vector<uint8_t>& bytes) override;
    void sendAppData(const std::vector<uint8_t>& bytes, int64_t receiver) override;
    void sendAppData(const std::vector<uint8_t>& bytes) override;
    void sendCustomSignal(QRVCustomSignal signal) override;
    void requestRecord(int kind) override;
    std::shared_ptr<QRVCallInfo> getCallInfo() override { return callInfo; }
    std::string getCurrentState() override;
    QRVVideoCameraPosition getCameraPosition() override;
    void setCameraPosition(QRVVideoCameraPosition position) override;
    unsigned getVideoAverageBitrate() override;
    void setVideoAverageBitrate(unsigned bitrate) override;
    unsigned getBandwidthUpperLimit() override;
    void setBandwidthUpperLimit(unsigned limit) override;
    int getVideoFramerate() override;
    void setVideoFramerate(int framerate) override;
    QRVCallVideoPreset getVideoPreset() override;
    void setVideoPreset(QRVCallVideoPreset preset) override;
    LMVideoSize getMaxVideoSize() override;
    bool setMaxVideoSize(const LMVideoSize& size) override;
    VideoCodecCategory getVideoCodecCategory() override;
    bool setVideoCodecCategory(VideoCodecCategory category) override;
    unsigned getVideoMaxAvergeBitrate() override;
    bool setVideoMaxAvergeBitrate(unsigned bitrate) override;
    int getAudioQuality() override;
    void setAudioQuality(int quality) override;
    int getAudioSampleRate() override;
    void setAudioSampleRate(int rate) override;
    int isSpeakerOn() override;
    void setSpeaker(int on) override;
    void setMute(int muted) override;
    void setSpeakerMute(int muted) override;
    int isMuted() override;
    int isSpeakerMuted() override;
    bool setCameraOn(int on) override;
    int isCameraOn() override;
    void setDenoiseLevel(int level) override;
    int getDenoiseLevel() override;
    int getMaxMixNum() override;
    void setMaxMixNum(int count) override;
    std::shared_ptr<LMExternalAudioStreamProtocol> addExternalAudioStream(int sampleRate, int channels) override;
    void removeExternalAudioStream(int streamId) override;
    void setAudioPreferredMode(QRVCallAudioPreferredMode mode) override;
    void setVideoPreferredMode(QRVCallVideoPreferredMode mode) override;
    void addDelegate(std::shared_ptr<QRVCallManagerDelegate> delegate) override;
    void removeDelegate(std::shared_ptr<QRVCallManagerDelegate> delegate) override;
    void registerWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int whiteboardId) override;
    void unRegisterWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int whiteboardId) override;
    void setTransportLevel(int level) override;
    int getTransportLevel() override;
    void close() override;
    LMDefAudioFilterConfig getDefaultAudioFilterConfig() override;
    void setDefaultAudioFilterConfig(const LMDefAudioFilterConfig& config) override;

    // What the transport library and the engines call.
    void onReceivedSignalPacket(const QRVSignalPacket& packet) override;
    void sessionOnRequestVideoUsers(const std::vector<int64_t>& users) override;
    void sessionOnParticipantsChanged(const std::vector<int64_t>& joined, const std::vector<int64_t>& staying) override;
    void sessionOnEvent(std::shared_ptr<QRVTransportSession> session, int event, int64_t from) override;
    void onAudioVolume(int volume, int64_t uid) override;
    void onAudioVolumeOfSelf(int volume) override;
    void onRemoteVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image,
                                 std::shared_ptr<QRVVideoFrameContext> context, int64_t uid) override;
    void onLocalVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image,
                                std::shared_ptr<QRVVideoFrameContext> context) override;
    void onLowBandwidth(bool low) override;
    void didReceiveAppData(shared_const_buffer data, std::shared_ptr<QRVDataFrameContext> context,
                           int64_t from) override;

protected:
    using Signal = std::shared_ptr<QRVCallSignal>;

    QRVCallManager(std::shared_ptr<QRVAudioEngine> audio, std::shared_ptr<QRVVideoEngine> video,
                   std::shared_ptr<QRVDataEngine> data, std::shared_ptr<QRVVuder> transport);

    /// Builds `stateMachine` and enters Idle. A derived manager that extends the machine does so here.
    virtual void setupStateMachine();

    // One for each type of signal. They run on the queue, and check a signal whole before it fires an event.
    virtual void receiveCallAccept(const Signal& signal);
    virtual void receiveCallInvite(const Signal& signal);
    virtual void receiveCallSidCreated(const Signal& signal);
    virtual void receiveCallRing(const Signal& signal);
    virtual void receiveCallServerRing(const Signal& signal);
    virtual void receiveCallReject(const Signal& signal);
    virtual void receiveCallCancel(const Signal& signal);
    virtual void receiveCallEnd(const Signal& signal);
    virtual void receiveCallBusy(const Signal& signal);
    virtual void receiveCallMemberState(const Signal& signal);
    virtual void receiveCallStateInfo(const Signal& signal);

    /// The call's machine, from `setupStateMachine` until `destory`.
    QRVGuarded<std::shared_ptr<QRVStateMachine>> stateMachine;

private:
    using Json = nlohmann::json;
    using Task = std::function<void(QRVCallManager&)>;
    using Notification = std::function<void(QRVCallManagerDelegate&)>;
    using PeerNotification = void (QRVCallManagerDelegate::*)(int64_t sid, int64_t peer);
    using Transition = std::shared_ptr<QRVTransition>;
    struct EventRule;

    // qrvcallmanager.cpp: the queue and the life cycle.
    QRVDispatch::Queue requireQueue() const;
    /// The task keeps the manager alive, and is skipped after `destory`.
    void post(Task task);
    void postAndWait(Task task);
    /// Runs `task` after the delay if the manager is still there, without keeping it alive.
    void postDelayed(int64_t delayMs, Task task);
    bool isInState(const std::string& name) const;
    void closeTransport();
    void releaseEverything();
    /// Has the manager closed at process exit, if it is still in a call then, while the peer can still be told.
    void closeAtExit();

    // qrvcallmanager_states.cpp: the machine, and the states around a connected call.
    static std::vector<EventRule> eventRules();
    /// Logs a refusal under `label`.
    bool fire(const std::string& event, Json userInfo, const char* label);
    void traceWillFire(const Transition& transition) const;
    bool hasLoginManager() const;
    void willEnterIdle(const Transition&);
    void didEnterIdle(const Transition&);
    void didEnterCalling(const Transition&);
    /// `answered` when the call goes on to InCall.
    void willExitCalling(bool answered);
    void didEnterCalled(const Transition&);
    void willExitCalled(bool answered);
    static void didChangeState(const Transition&) {}
    void beginCallReport();
    void startDevicePreparation();
    /// When this returns, no preparation of the ending call runs or will run.
    void abandonDevicePreparation();
    void stopRingingPreview();

    // qrvcallmanager_operations.cpp: what the host asks for.
    void postOperation(Task operation, Completion completion);
    void postInvite(Json userInfo, Completion completion);
    void postEvent(const std::string& event, Json userInfo, const char* label, Completion completion = {});
    void traceAction(const char* action) const;
    void endCall();
    /// Queues a hang-up that a later call is safe from.
    void postHangupOfThisCall();

    // qrvcallmanager_outgoing.cpp: the events that the host's operations fire.
    void send(const QRVCallSignal& signal);
    Signal signalToPeer(int32_t type) const;
    Signal inviteSignal(Json info) const;
    void beginCall(int64_t peer, int64_t sid, const Json& userInfo, int speaker);
    void setCallMode(int32_t mode);
    void sendMemberOperation(const char* operation, const Json& userInfo);
    void willFireInvite(const Transition& transition);
    void didFireInvite(const Transition&);
    void willFireAccept(const Transition&);
    void willFireReject(const Transition&);
    void willFireCancel(const Transition&);
    void willFireEnd(const Transition& transition);
    void willFireInviteMember(const Transition& transition);
    void willFireKickMember(const Transition& transition);

    // qrvcallmanager_reception.cpp: from a packet to its handler.
    void receiveCallSignal(const Signal& signal);
    void receiveCustomSignal(const QRVCustomSignal& signal);
    /// False when the id is among the recent ones already.
    bool rememberSignal(const std::string& uuid);
    void dispatchSignal(const Signal& signal);

    void traceReceived(const char* type) const;
    /// These two log why a signal does not count.
    bool isOfThisCall(const QRVCallSignal& signal, const char* label) const;
    bool isFromPeerOfThisCall(const QRVCallSignal& signal, const char* label) const;

    // qrvcallmanager_incoming.cpp: the events that received signals fire.
    void lowerNetToPeers(const Json& option);
    void sendInviteAfterSidCreated();
    void willFireRecvInvite(const Transition& transition);
    void didFireRecvInvite(const Transition&);
    void willFireRecvSidCreated(const Transition& transition);
    void willFireRecvRing(const Transition& transition);
    void willFireRecvAccept(const Transition& transition);
    void didFireRecvAccept(const Transition&);
    void willFireRecvReject(const Transition& transition);
    void willFireRecvCancel(const Transition&);
    void willFireRecvBusy(const Transition&);

    // qrvcallmanager_members.cpp: the server's picture of a multiparty call, and the end signal.
    bool isRinging() const;
    bool isPictureOfThisCall(const QRVCallSignal& signal, const char* label) const;
    void takePicture(const Json& picture, int64_t changeTime);
    bool isEndOfOwnMembership(const QRVCallSignal& signal);
    void sendStateSync();
    bool hangUpIfRemoved(const Json& picture);
    void shareParticipants();
    void announceMembers();
    void willFireRecvMemberState(const Transition& transition);
    void willFireRecvEnd(const Transition& transition);

    // qrvcallmanager_timers.cpp: everything that happens because time has passed.
    void armTimer(const std::string& name, int64_t delayMs, Task task);
    void armCallingTimeout();
    void armCalledTimeout();
    void armInviteResends(const Signal& signal);
    void armInCallTimers();
    void cancelTimers();
    bool taskGoesOn(const std::string& state, const char* task);
    void callingTimeout();
    void calledTimeout();
    void callStatusChange();
    void keepAlivedState();
    void incallTimeout();
    void checkKeepAliveStarted(const std::weak_ptr<QRVTimer>& firstRun);
    bool hangUpIfSilent();
    void willFireTimeoutCalling(const Transition&);
    void willFireTimeoutCalled(const Transition&);

    // qrvcallmanager_media.cpp: the engines and the transport session of a connected call.
    /// Null, with a line in the log, outside a connected call.
    std::shared_ptr<QRVTransportSession> sessionOrLog() const;
    void willEnterInCall(const Transition&);
    void willExitInCall(const Transition&);
    void attachEngines(const std::shared_ptr<QRVTransportSession>& session);
    void reportTraffic(const QRVTransportSession& session);
    /// Does what is still owed to the previous call. Tasks for that are queued too, but a new call may be ahead of
    /// them.
    void finishEndedCall();
    void callClean();
    void reportCallData();
    void reportFrameData();

    // qrvcallmanager_delegates.cpp: telling the host.
    std::vector<std::shared_ptr<QRVCallManagerDelegate>> liveDelegates();
    /// On the calling thread, before it returns.
    void notifyDelegates(const Notification& notification);
    /// Later, on the queue, with one task for each delegate.
    void postToDelegates(const Notification& notification);
    void postWithPeer(PeerNotification notification);
    void postRingingOver(PeerNotification notification);

    // Shared between threads.
    std::set<std::weak_ptr<QRVCallManagerDelegate>, std::owner_less<>> delegates;
    std::recursive_mutex mutex;  ///< Guards `delegates`, and is never held while one is called.
    QRVGuarded<std::shared_ptr<QRVVuder>> vuder;
    const std::shared_ptr<QRVCallQuality> callQuality;
    std::shared_ptr<QRVCallInfo> callInfo;
    QRVGuarded<std::shared_ptr<QRVAudioEngine>> audioEngine;
    QRVGuarded<std::shared_ptr<QRVVideoEngine>> videoEngine;
    QRVGuarded<std::shared_ptr<QRVDataEngine>> dataEngine;
    QRVGuarded<std::shared_ptr<QRVTransportSession>> transportSession;
    QRVGuarded<QRVDispatch::Queue> queue;
    std::atomic<int64_t> lastSignalServerTime{0};

    /// Held while the devices are prepared beside the queue.
    std::mutex preparationMutex;
    /// Counts the calls that are over, so that a preparation can tell that it comes too late. Written under the mutex.
    uint64_t endedCalls = 0;

    // The queue's own.
    std::unordered_map<std::string, QRVDispatch::Timer> timers;
    std::deque<std::string> recentSignalUuidOrder;
    std::unordered_set<std::string> recentSignalUuids;
    bool firstMemberNotified = false;
    bool callCleanPending = false;
    bool reportPending = false;
};
