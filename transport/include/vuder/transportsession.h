#pragma once

#include <vuder/buffer.h>
#include <vuder/decodercapacity.h>
#include <vuder/export.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QRVTransportSession;

/// The members of a call: user id to member index. Never changed once it is shared.
using QRVParticipantMap = std::unordered_map<int64_t, int>;
using QRVParticipants = std::shared_ptr<const QRVParticipantMap>;

/// A view in which the host shows a remote user. Video is delivered whether or not one is registered.
struct QRVGLView {
    int64_t id = 0;
};

/// How another member shows the own user.
struct LMMemberUIOfMeInfo {
    int width = 0;
    int height = 0;
};

/// Tells how long the relay has been silent.
class VUDER_API QRVMetrix {
public:
    virtual ~QRVMetrix() = default;

    /// Nothing has arrived for over a second and a half.
    virtual bool noReceivedWarning() const = 0;
    virtual bool noReceivedOver3s() const = 0;
};

// The delegates are called on the session's threads, with no lock of the session held, so they may call back into it.

class VUDER_API QRVTransportSessionDelegate {
public:
    /// Remote users whose video is awaited. A user is named twice before he is announced as a participant.
    virtual void sessionOnRequestVideoUsers(const std::vector<int64_t>& users) = 0;
    /// The remote users now present: those who just came, and those who were there before.
    virtual void sessionOnParticipantsChanged(const std::vector<int64_t>& joined,
                                              const std::vector<int64_t>& staying) = 0;
    /// This relay raises no events of its own.
    virtual void sessionOnEvent(std::shared_ptr<QRVTransportSession> session, int event, int64_t from) = 0;
    virtual ~QRVTransportSessionDelegate() = default;
};

class VUDER_API QRVTransportSessionAudioDelegate {
public:
    /// Each packet at most once, as soon as it arrives: putting them in order is the jitter buffer's work.
    virtual void didReceiveAudioData(std::shared_ptr<QRVTransportSession> session, shared_const_buffer payload,
                                     shared_const_buffer context, short seqid, int64_t from) = 0;
    /// Asked about once a second: how many more times (0 to 5) each of that user's packets should be sent.
    virtual int requestJitterBufferAudioRepeatFactorOf(std::shared_ptr<QRVTransportSession> session, int64_t uid) = 0;
    virtual ~QRVTransportSessionAudioDelegate() = default;
};

class VUDER_API QRVTransportSessionVideoDelegate {
public:
    /// Whole frames of one stream in order, from an I-frame on. After a loss the next frame is an I-frame.
    virtual void didReceiveVideoData(std::shared_ptr<QRVTransportSession> session, shared_const_buffer data,
                                     shared_const_buffer context, short seqid, int64_t from) = 0;
    /// `requester` needs an I-frame of the own main or thumbnail stream. `capacity` may be null.
    virtual void askForIFrameFrom(std::shared_ptr<QRVTransportSession> session, int64_t requester, bool isThumb,
                                  std::shared_ptr<LMVideoDecoderCapacity> capacity) = 0;
    virtual bool requestUIInfoViewPos(std::shared_ptr<QRVTransportSession> session, int* x, int* y, int* width,
                                      int* height, int64_t uid) = 0;
    virtual void notifyNotSeenInUI(const int64_t* uids, unsigned count) = 0;
    /// True when video towards the own user has stopped to leave room for the audio, false when it comes again.
    virtual void stopAcceptVideoForLowBandwidth(std::shared_ptr<QRVTransportSession> session, bool stopped) = 0;
    virtual void memberUIOfMeInfoChanged(std::shared_ptr<QRVTransportSession> session, int64_t uid,
                                         std::shared_ptr<LMMemberUIOfMeInfo> info) = 0;
    virtual ~QRVTransportSessionVideoDelegate() = default;
};

class VUDER_API QRVTransportSessionDataDelegate {
public:
    /// Each frame once and in its sender's order, never on the thread that delivers audio.
    virtual void didReceiveData(std::shared_ptr<QRVTransportSession> session, shared_const_buffer payload,
                                shared_const_buffer context, short seqid, int64_t from) = 0;
    virtual ~QRVTransportSessionDataDelegate() = default;
};

/// The media path of one call: audio, video and data to and from its other members, and what is measured on the way.
/// Every operation and member may be used from any thread, and none waits for the network.
class VUDER_API QRVTransportSession {
public:
    virtual ~QRVTransportSession() = default;

    /// 0 when the packet was queued, -1 when it is too large for a datagram or the session is closed.
    virtual int sendAudioData(shared_const_buffer payload, shared_const_buffer context, short seqid) = 0;
    virtual void sendVideoData(shared_const_buffer data, shared_const_buffer context, short frameSeq, bool isIFrame,
                               bool isThumb) = 0;
    /// To every other member. A video or data frame holds just under 16 MiB; a larger one is logged and dropped.
    virtual void sendData(shared_const_buffer payload, shared_const_buffer context, short seqid) = 0;
    virtual void sendData(shared_const_buffer payload, shared_const_buffer context, short seqid, int64_t to) = 0;
    /// Asks that user for an I-frame of the stream that is being received.
    virtual void askForIFrameFrom(int64_t uid) = 0;

    /// Replaces `participants`; null is accepted. In a one-to-one call the peer is added to a map that lacks him.
    virtual void setActiveParticipants(QRVParticipants map) = 0;
    /// The other party's `QRVReachabilityStatus`, from which the first bit rate is guessed.
    virtual void setInitNet(int net) = 0;
    /// The most that `suggestedBitrate` says, in bit/s; 0 for no limit.
    virtual void setSoftBitrateLimit(int bitsPerSecond) = 0;
    /// The most that all streams together may send, in kbit/s; 0 for no limit.
    virtual void setBandwidthUpperLimit(unsigned kbps) = 0;
    virtual unsigned bandwidthUpperLimit() const = 0;

    /// Leaves the relay and drops the delegates. No delivery starts afterwards. May be called from a delegate.
    virtual void close() = 0;

    /// What the encoders should produce, in kbit/s; always positive.
    int suggestedBitrate() const { return figures.suggestedBitrate; }
    int suggestedThumbBitrate() const { return figures.suggestedThumbBitrate; }
    int suggestedAudioBitrate() const { return figures.suggestedAudioBitrate; }
    /// What the uplink may carry in all, in kbit/s, and the last second's send rate as a multiple of it.
    int maxPermitBitrate() const { return figures.maxPermitBitrate; }
    float maxPermitBitrateExceeded() const { return figures.maxPermitBitrateExceeded; }
    /// The share of what was sent that repairs losses, in percent (at most 99), and its rise over the recent mean.
    int repairRate() const { return figures.repairRate; }
    int repairRateJump() const { return figures.repairRateJump; }

    /// The round trip to the relay in ms, as measured here and as measured by the relay.
    int avgRTT() const { return figures.avgRTT; }
    int avgRTTDown() const { return figures.avgRTTDown; }
    /// The estimated capacity of each direction, in kbit/s.
    int bandwidthUp() const { return figures.bandwidthUp; }
    int bandwidthDown() const { return figures.bandwidthDown; }
    /// Datagrams lost before any repair, in percent: lately, and for the downlink also over about ten seconds.
    int lossRateUp() const { return figures.lossRateUp; }
    int lossRateDown() const { return figures.lossRateDown; }
    int averageLossRateDown() const { return figures.averageLossRateDown; }
    /// The variation of the downlink's delay, in steps of 10 ms.
    int jitterCount() const { return figures.jitterCount; }
    /// The last second's traffic, in kbit/s.
    int trafficIn() const { return figures.trafficIn; }
    int trafficOut() const { return figures.trafficOut; }
    /// False while the relay is out of reach.
    bool networkReachable() const { return figures.networkReachable; }
    /// Server time in ms of the last datagram from the relay, or of the session's creation.
    uint64_t lastReceiveTimestamp() const { return figures.lastReceiveTimestamp; }

    /// Bytes per second on average and at most, and bytes in all.
    virtual void statisticsTrafficInBytes(int64_t& average, int64_t& max, int64_t& total) const = 0;
    virtual void statisticsTrafficOutBytes(int64_t& average, int64_t& max, int64_t& total) const = 0;
    /// 0: everything goes through the relay.
    virtual int64_t totalTrafficP2pInBytes() const { return 0; }
    virtual int64_t totalTrafficP2pForwardOutBytes() const { return 0; }

    QRVGuarded<std::shared_ptr<QRVTransportSessionDelegate>> delegate;
    QRVGuarded<std::shared_ptr<QRVTransportSessionAudioDelegate>> audioDelegate;
    QRVGuarded<std::shared_ptr<QRVTransportSessionVideoDelegate>> videoDelegate;
    QRVGuarded<std::shared_ptr<QRVTransportSessionDataDelegate>> dataDelegate;

    /// Written by the session.
    std::atomic<int64_t> uid{0};
    QRVGuarded<QRVParticipants> participants;
    QRVGuarded<std::shared_ptr<QRVMetrix>> metrix;

    /// Written by the engines.
    QRVGuarded<std::shared_ptr<LMVideoDecoderCapacity>> decoderCapacity;
    std::atomic<bool> audioMute{false};
    std::atomic<bool> cameraOn{false};
    std::atomic<bool> inForeground{false};
    std::atomic<bool> systemCallInterrupted{false};
    std::atomic<bool> gpuLoadHigh{false};

protected:
    /// What the getters of the same names answer. They are read for every captured frame, so without a lock.
    struct Figures {
        std::atomic<int> suggestedBitrate{0}, suggestedThumbBitrate{0}, suggestedAudioBitrate{0};
        std::atomic<int> maxPermitBitrate{0};
        std::atomic<float> maxPermitBitrateExceeded{0};
        std::atomic<int> repairRate{0}, repairRateJump{0};
        std::atomic<int> avgRTT{0}, avgRTTDown{0};
        std::atomic<int> bandwidthUp{0}, bandwidthDown{0};
        std::atomic<int> lossRateUp{0}, lossRateDown{0}, averageLossRateDown{0};
        std::atomic<int> jitterCount{0};
        std::atomic<int> trafficIn{0}, trafficOut{0};
        std::atomic<bool> networkReachable{true};
        std::atomic<uint64_t> lastReceiveTimestamp{0};
    };
    Figures figures;
};
