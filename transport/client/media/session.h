#pragma once

#include <vuder/dispatch.h>
#include <vuder/transportsession.h>

#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "client/media/endpoint.h"
#include "client/mediaport.h"

namespace vuder::media {

class Worker;

/// The transport session that calls get. It stands between the engines and a `Worker`, whose thread does the network.
/// Audio is delivered on that thread; video and notices on one queue and data on another, so that a slow decoder or
/// host holds up neither the audio nor the acknowledgements.
class Session final : public QRVTransportSession, public std::enable_shared_from_this<Session> {
public:
    Session(const std::shared_ptr<MediaPort>& port, int64_t sessionId);
    ~Session() override;
    void start(std::vector<wire::Address> relays);

    int sendAudioData(shared_const_buffer payload, shared_const_buffer context, short seqid) override;
    void sendVideoData(shared_const_buffer data, shared_const_buffer context, short frameSeq, bool isIFrame,
                       bool isThumb) override;
    void sendData(shared_const_buffer payload, shared_const_buffer context, short seqid) override;
    void sendData(shared_const_buffer payload, shared_const_buffer context, short seqid, int64_t to) override;
    void askForIFrameFrom(int64_t sender) override;
    void setActiveParticipants(QRVParticipants map) override;
    void setInitNet(int net) override;
    void setSoftBitrateLimit(int bitsPerSecond) override;
    void setBandwidthUpperLimit(unsigned kbps) override;
    unsigned bandwidthUpperLimit() const override { return upperLimitKbps_; }
    void close() override;
    void statisticsTrafficInBytes(int64_t& average, int64_t& max, int64_t& total) const override;
    void statisticsTrafficOutBytes(int64_t& average, int64_t& max, int64_t& total) const override;

    // For the worker, on its thread.

    struct Traffic {
        int64_t totalBytes = 0;
        double lastSecondBytes = 0;
    };

    /// Asks the audio delegate about once a second.
    Endpoint::Settings settings(TimePoint now);
    void publish(const Endpoint::Status& status, const Traffic& in, const Traffic& out, TimePoint now);
    void onRelayHeard(TimePoint now);

    void deliverAudio(int64_t from, ByteSpan body);
    void deliverVideo(int64_t from, shared_const_buffer body, bool key);
    void deliverData(int64_t from, shared_const_buffer body);
    /// Data waits until there is a delegate: it may arrive before the engine has started.
    void deliverHeldData();
    bool hasRoomForData() const;
    void deliverKeyFrameRequest(const KeyFrameRequest& request);
    void deliverVideoStopped(bool stopped);

private:
    struct TrafficStatistics {
        int64_t average = 0;
        int64_t max = 0;
        int64_t total = 0;

        void copyTo(int64_t& averageOut, int64_t& maxOut, int64_t& totalOut) const;
    };

    void sendDataTo(const Envelope& envelope);
    void post(std::function<void(Endpoint&, TimePoint)> task);
    /// The task is dropped once the session is closed.
    void notify(const QRVDispatch::Queue& queue, std::function<void(const std::shared_ptr<Session>&)> task);
    QRVParticipants withPeer(QRVParticipants map) const;
    void announce(const QRVParticipantMap& map);
    void askForAudioRepeats();
    void record(QRVGuarded<TrafficStatistics>& statistics, const Traffic& traffic, TimePoint now);

    const std::weak_ptr<MediaPort> port_;
    const int64_t sessionId_;
    const TimePoint createdAt_ = Clock::now();
    const QRVDispatch::Queue videoQueue_ = QRVDispatch::sharedInst()->createQueue();
    const QRVDispatch::Queue dataQueue_ = QRVDispatch::sharedInst()->createQueue();
    std::shared_ptr<Worker> worker_;
    std::thread thread_;

    std::atomic<bool> closed_{false};
    std::atomic<int> softLimitKbps_{0};
    std::atomic<unsigned> upperLimitKbps_{0};
    std::atomic<size_t> waitingVideoBytes_{0};
    std::atomic<size_t> waitingDataBytes_{0};
    QRVGuarded<TrafficStatistics> trafficIn_;
    QRVGuarded<TrafficStatistics> trafficOut_;

    std::mutex participantsMutex_;
    bool hadParticipants_ = false;
    std::set<int64_t> announced_;

    // The worker's thread only.
    TimePoint lastHeard_ = createdAt_;
    TimePoint nextRepeatQuestionAt_;
    std::set<int64_t> talkers_;  ///< Since the last question.
    std::map<int64_t, uint8_t> audioRepeats_;
    std::set<int64_t> decodable_;  ///< The senders all of whose frames since a key frame were delivered.
    std::deque<Frame> heldData_;
    TimePoint lastPublished_ = createdAt_;
    double meanLossDown_ = 0;
    double meanRepairRate_ = 0;
};

}  // namespace vuder::media
