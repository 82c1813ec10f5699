#pragma once

#include "wire/media/audiolanes.h"
#include "wire/media/congestion.h"
#include "wire/media/frameassembler.h"
#include "wire/media/framesender.h"
#include "wire/media/rates.h"
#include "wire/media/sentlog.h"
#include "wire/media/srtp.h"

namespace vuder::media {

/// One end of the path between a client and the relay; both ends run the same code. It protects, paces, repairs and
/// measures that one hop, so a loss costs one hop's round trip and a thin link slows only its own member.
/// Not thread-safe. The listener may send on any link, but must not destroy the one that calls it.
class Link final : private SentLog::Listener {
public:
    enum class End { Client, Relay };

    struct Listener {
        virtual ~Listener() = default;
        virtual void transmit(ByteSpan datagram) = 0;
        virtual void onAudio(int64_t source, ByteSpan packet, TimePoint now) = 0;
        virtual void onFrame(Frame frame, TimePoint now) = 0;
        /// While false, data is left unacknowledged, so that it waits at its sender.
        virtual bool hasRoomForData() const = 0;
    };

    enum class Receipt {
        Rejected,  ///< Forged, damaged or replayed.
        Accepted,
        Newest,  ///< Accepted, and sent after all others: it came from where the peer is now.
    };

    /// How often `poll` is due while something waits to be sent.
    static constexpr Duration kPacingInterval = 5ms;

    Link(End end, const Ticket& ticket, Listener& listener, TimePoint now);

    /// Decrypts in place.
    Receipt receive(std::span<uint8_t> datagram, TimePoint now);

    /// Leaves at once, ahead of everything else. `repeat` is raised to what the path's own loss calls for.
    void sendAudio(int64_t source, ByteSpan packet, int repeat, TimePoint now);
    /// Queues the frame. False for video that is dropped: the link is down, or the lane awaits a key frame.
    bool sendFrame(Frame frame, TimePoint now);
    /// Sends what is due and returns when to call again.
    TimePoint poll(TimePoint now);

    /// Whether the other end has lately acknowledged anything.
    bool up() const { return up_; }
    TimePoint lastHeard() const { return lastHeard_; }
    FrameSender& frames() { return frames_; }
    const FrameSender& frames() const { return frames_; }
    CongestionController& congestion() { return congestion_; }
    const CongestionController& congestion() const { return congestion_; }

    /// Has the path probed until it is known to carry that encoder rate beside the audio, and `totalKbps` in all.
    void demand(double videoKbps, double totalKbps, TimePoint now);
    /// The encoder rate that fits beside the audio, the repairs and any waiting data. `audioKbps` is set aside even
    /// while less audio is flowing.
    double videoRoomKbps(double audioKbps, TimePoint now) const;

    PathFigures outbound() const;
    /// As the other end last reported.
    PathFigures inbound() const { return inbound_; }
    Duration inboundJitter() const { return arrivals_.jitter(); }
    /// The last second's rates, without padding.
    double sentKbps(TimePoint now) const { return sent_.kbps(now); }
    double repairKbps(TimePoint now) const { return repairs_.kbps(now); }

private:
    void onFragmentArrived(const FragmentId& fragment) override { frames_.onArrived(fragment); }
    void onFragmentLost(const FragmentId& fragment) override { frames_.onLost(fragment); }
    void onSettled(TimePoint sentAt, bool arrived, TimePoint now) override;

    bool accept(const Header& header, AudioBundle& bundle, TimePoint now);
    bool accept(const Header& header, Fragment& fragment, TimePoint now);
    bool accept(const Header& header, Report& report, TimePoint now);
    bool accept(const Header&, Padding&, TimePoint) { return true; }

    void refillBudgets(TimePoint now);
    void sendPaced(TimePoint now);
    bool sendFragment(FrameSender::Kind kind, TimePoint now);
    void sendReport(TimePoint now);
    TimePoint reportDue() const;
    bool acknowledgementsOverdue(TimePoint now) const;
    size_t send(const Payload& payload, TimePoint now);
    double videoEfficiency() const;

    const End end_;
    const uint32_t linkId_;
    Listener& listener_;
    SrtpStream outgoing_;
    SrtpStream incoming_;
    Bytes datagram_;

    ArrivalLog arrivals_;
    AudioUnbundler unbundler_;
    FrameAssembler assembler_;
    TimePoint lastHeard_;
    PathFigures inbound_;

    SentLog log_{*this};
    AudioBundler bundler_;
    FrameSender frames_;
    CongestionController congestion_;
    bool up_ = false;
    TimePoint upSince_;
    TimePoint lastAcknowledged_;
    TimePoint lastReport_;
    bool fragmentsSinceReport_ = false;

    TimePoint lastRefill_;
    Budget burstBudget_;   ///< At the pacing rate; everything spends it, video waits for it.
    Budget spareBudget_;   ///< At the target rate; everything spends it, data and padding wait for it.
    Budget dataBudget_;    ///< The share that data gets however much video there is.
    Budget repeatBudget_;  ///< Keeps audio redundancy from congesting a thin link.

    LossMean loss_;
    LossMean randomLoss_;  ///< Without congestion's, which redundancy would only make worse.
    SlidingSum sent_;
    SlidingSum repairs_;
    SlidingSum unpaced_;  ///< Audio and reports.
};

}  // namespace vuder::media
