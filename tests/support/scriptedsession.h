#pragma once

#include <vuder/clock.h>
#include <vuder/transportsession.h>

#include <functional>
#include <optional>
#include <tuple>

namespace support {

struct ScriptedMetrix : QRVMetrix {
    bool noReceivedWarning() const override { return warning; }
    bool noReceivedOver3s() const override { return over3s; }

    std::atomic<bool> warning{false};
    std::atomic<bool> over3s{false};
};

/// A transport session without a network. A test writes `figures` at any time, sets the hooks before anything is
/// sent, and delivers by calling the delegates itself.
class ScriptedSession : public QRVTransportSession {
public:
    using Buffer = shared_const_buffer;

    explicit ScriptedSession(int64_t ownUid = 1) {
        uid = ownUid;
        metrix = silence;
        figures.suggestedBitrate = 800;
        figures.suggestedThumbBitrate = 100;
        figures.suggestedAudioBitrate = 64;
        figures.maxPermitBitrate = 1200;
        figures.lastReceiveTimestamp = static_cast<uint64_t>(serverTimeMs());
    }

    using QRVTransportSession::figures;
    const std::shared_ptr<ScriptedMetrix> silence = std::make_shared<ScriptedMetrix>();
    /// Average, maximum and total.
    std::tuple<int64_t, int64_t, int64_t> bytesIn{-1, -1, -1}, bytesOut{-1, -1, -1};

    std::function<void(Buffer payload, Buffer context, short seqid)> onAudio;
    std::function<void(Buffer data, Buffer context, short frameSeq, bool isIFrame, bool isThumb)> onVideo;
    std::function<void(Buffer payload, Buffer context, short seqid, std::optional<int64_t> to)> onData;
    std::function<void(int64_t uid)> onAskForIFrame;

    std::atomic<int> initNet{0};
    std::atomic<int> softBitrateLimit{0};
    std::atomic<unsigned> upperLimit{0};
    std::atomic<bool> closed{false};

    int sendAudioData(Buffer payload, Buffer context, short seqid) override {
        if (onAudio) onAudio(payload, context, seqid);
        return 0;
    }
    void sendVideoData(Buffer data, Buffer context, short frameSeq, bool isIFrame, bool isThumb) override {
        if (onVideo) onVideo(data, context, frameSeq, isIFrame, isThumb);
    }
    void sendData(Buffer payload, Buffer context, short seqid) override {
        if (onData) onData(payload, context, seqid, std::nullopt);
    }
    void sendData(Buffer payload, Buffer context, short seqid, int64_t to) override {
        if (onData) onData(payload, context, seqid, to);
    }
    void askForIFrameFrom(int64_t sender) override {
        if (onAskForIFrame) onAskForIFrame(sender);
    }

    void setActiveParticipants(QRVParticipants map) override { participants = std::move(map); }
    void setInitNet(int net) override { initNet = net; }
    void setSoftBitrateLimit(int bitsPerSecond) override { softBitrateLimit = bitsPerSecond; }
    void setBandwidthUpperLimit(unsigned kbps) override { upperLimit = kbps; }
    unsigned bandwidthUpperLimit() const override { return upperLimit; }

    void statisticsTrafficInBytes(int64_t& average, int64_t& max, int64_t& total) const override {
        std::tie(average, max, total) = bytesIn;
    }
    void statisticsTrafficOutBytes(int64_t& average, int64_t& max, int64_t& total) const override {
        std::tie(average, max, total) = bytesOut;
    }

    /// Also ends the reference cycles between the session and its delegates.
    void close() override {
        closed = true;
        delegate = nullptr;
        audioDelegate = nullptr;
        videoDelegate = nullptr;
        dataDelegate = nullptr;
    }
};

}  // namespace support
