#pragma once

#include <list>

#include "client/media/endpoint.h"
#include "fakevideo.h"
#include "server/relay/relay.h"
#include "support/linkshaper.h"

namespace mediatest {

/// The real endpoints and relay on a simulated network and clock: a minute of a call takes a moment, and its figures
/// are the same on every run, however busy the machine is.
class Simulation {
public:
    static constexpr int64_t kCall = 7;

    /// A member whose engines follow the suggestions.
    class Party : Endpoint::Listener {
    public:
        /// What has arrived of one sender's audio.
        struct Listening {
            int packets = 0;
            int duplicates = 0;
            Duration longestDelay{};
            std::vector<bool> heard;
        };

        Party(Simulation& simulation, int64_t uid);

        void setLink(const support::Conditions& both) { up = down = both; }
        void join(const std::string& nonce = "first");
        void sendData(int16_t seqid, size_t size, std::optional<int64_t> to = std::nullopt);
        void sendVideo(const FakeFrame& frame);
        int audioSent() const { return static_cast<int>(audioSentAt_.size()); }

        const int64_t uid;
        Endpoint endpoint{uid, *this};
        Endpoint::Settings settings{.videoLimitKbps = 1500, .receivesVideo = true};
        Endpoint::Status status;
        support::Conditions up;
        support::Conditions down;

        bool camera = false;
        bool sendsThumbnail = false;
        bool takesData = true;
        FakeEncoder main;
        FakeEncoder thumbnail{.thumbnail = true};

        std::map<int64_t, FakeDecoder> video;
        std::map<int64_t, Listening> audio;
        std::map<int64_t, std::vector<int16_t>> data;  ///< The seqids of the frames that arrived intact.
        std::vector<KeyFrameRequest> keyFrameRequests;
        std::vector<bool> videoStops;

    private:
        friend class Simulation;

        void step();
        void sendAudio();

        void transmit(ByteSpan datagram) override;
        void onAudio(int64_t from, ByteSpan body) override;
        void onVideo(int64_t from, shared_const_buffer body, bool key) override;
        void onData(int64_t from, shared_const_buffer body) override;
        bool hasRoomForData() const override { return takesData; }
        void onKeyFrameWanted(const KeyFrameRequest& request) override;
        void onVideoStopped(bool stopped) override { videoStops.push_back(stopped); }

        Simulation& simulation_;
        support::LinkShaper upShaper_;
        support::LinkShaper downShaper_;
        std::vector<TimePoint> audioSentAt_;
        TimePoint nextAudioAt_;
        TimePoint nextPictureAt_;
        TimePoint nextUpdateAt_;
    };

    explicit Simulation(uint32_t seed = 1);

    /// A member of the call who has not come to the relay yet.
    Party& invite(int64_t uid);
    Party& add(int64_t uid);
    /// Takes the user out of the call without his knowing.
    void expel(int64_t uid);

    void run(Duration duration);
    /// False when the condition does not come to hold within the limit.
    [[nodiscard]] bool runUntil(const std::function<bool()>& condition, Duration limit);
    TimePoint now() const { return now_; }
    Relay& relay() { return relay_; }

private:
    struct Datagram {
        Party* party;
        bool up;
        Bytes bytes;
    };

    Party& party(int64_t uid);
    void carry(Party& party, bool up, ByteSpan bytes);

    const uint32_t seed_;
    TimePoint now_{1h};
    TimePoint nextRelayPollAt_;
    std::vector<int64_t> members_;
    Relay relay_;
    std::list<Party> parties_;
    std::multimap<TimePoint, Datagram> underWay_;
};

}  // namespace mediatest
