#pragma once

#include <memory>

#include "client/media/rateplan.h"
#include "wire/media/link.h"

namespace vuder::media {

/// A client's side of a call's media, apart from sockets and threads: the link to the relay, the exchange of wishes
/// and allowances over it, and the rates that follow. Not thread-safe.
class Endpoint final : private Link::Listener {
public:
    /// Bodies are envelopes.
    struct Listener {
        virtual ~Listener() = default;
        virtual void transmit(ByteSpan datagram) = 0;
        virtual void onAudio(int64_t from, ByteSpan body) = 0;
        virtual void onVideo(int64_t from, shared_const_buffer body, bool key) = 0;
        virtual void onData(int64_t from, shared_const_buffer body) = 0;
        virtual bool hasRoomForData() const = 0;
        /// The own user is the requester when the own uplink has lost a frame.
        virtual void onKeyFrameWanted(const KeyFrameRequest& request) = 0;
        virtual void onVideoStopped(bool stopped) = 0;
    };

    /// What the engines and the host have set.
    struct Settings {
        int videoLimitKbps = 0;  ///< 0 for none.
        double totalLimitKbps = 0;
        bool receivesVideo = false;
        std::map<int64_t, uint8_t> audioRepeats;
        std::optional<LMVideoDecoderCapacity> decoderCapacity;
    };

    struct Status {
        int audioKbps = 0;
        VideoRates video;
        double permittedKbps = 0;
        double sentKbps = 0;
        int repairPercent = 0;
        PathFigures up;
        PathFigures down;
        Duration jitter{};
    };

    Endpoint(int64_t uid, Listener& listener) : uid_(uid), listener_(listener) {}

    /// Opens the link, or replaces it when the ticket is a new one. Data that the old link has not delivered moves
    /// over.
    void connect(const Ticket& ticket, TimePoint now);
    /// Whether media gets through.
    bool connected() const { return link_ && link_->up(); }
    void guessCapacity(double kbps);

    /// False when the datagram did not come from the relay.
    bool receive(std::span<uint8_t> datagram, TimePoint now);

    void sendAudio(ByteSpan body, TimePoint now);
    void sendVideo(shared_const_buffer body, bool key, bool thumbnail, TimePoint now);
    /// A frame could not be sent, so those that follow it are useless until a key frame.
    void skipVideo(bool thumbnail);
    void sendData(shared_const_buffer body, TimePoint now);
    void askForKeyFrame(int64_t sender, TimePoint now);

    /// Sends what is due and returns when to call again.
    TimePoint poll(TimePoint now);
    /// Acts on the settings and on what has been measured. Due several times a second.
    Status update(const Settings& settings, TimePoint now);

private:
    struct VideoStream {
        std::optional<TimePoint> lastFrameAt;
        TimePoint nextAskAt;

        bool active(TimePoint now) const;
    };

    void transmit(ByteSpan datagram) override { listener_.transmit(datagram); }
    void onAudio(int64_t source, ByteSpan packet, TimePoint) override { listener_.onAudio(source, packet); }
    void onFrame(Frame frame, TimePoint now) override;
    bool hasRoomForData() const override { return listener_.hasRoomForData(); }

    void setAllowance(const Allowance& allowance);
    void tell(const Control& message, TimePoint now);
    void tellChanges(const Settings& settings, int wishKbps, TimePoint now);
    Status statusWithoutLink(const Settings& settings, int videoLimitKbps) const;

    const int64_t uid_;
    Listener& listener_;
    std::unique_ptr<Link> link_;
    uint32_t linkId_ = 0;
    double guessKbps_ = CongestionController::kInitialKbps;
    std::vector<Frame> unsentData_;

    Allowance allowance_;
    Wishes toldWishes_;
    std::optional<LMVideoDecoderCapacity> toldCapacity_;
    VideoStream main_;
    VideoStream thumbnail_;
    std::map<int64_t, TimePoint> nextAskAt_;  ///< By sender.
};

}  // namespace vuder::media
