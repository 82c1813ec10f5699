#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "e2e/harness/party.h"
#include "rig/studio.h"
#include "rig/trace.h"

namespace bench {

/// Real parties, logged in to a real server, each with his seat in a studio and a camera of his own.
class Meeting {
public:
    enum class Media { Audio, Video360p, Video720p };

    struct Plan {
        Media media = Media::Audio;
        int seats = 2;
        /// The link between seat 0 and the server, in both directions. Without it he is connected directly.
        std::optional<support::Conditions> link;
    };

    explicit Meeting(const Plan& plan);

    /// What the parties of every meeting read as the machine's load in percent, in place of the real one. It tells
    /// how much of a figure is the SDK's answer to a busy machine, which is to send fewer and smaller pictures.
    static inline std::optional<double> cpuReading;

    static std::string cameraOf(int seat) { return "Seat" + std::to_string(seat); }

    e2e::Party& operator[](int seat) { return *parties_.at(seat); }
    pid_t pidOf(int seat) { return (*this)[seat].process().pid(); }
    int seats() const { return plan_.seats; }
    void setLink(const support::Conditions& conditions) { link_->set(conditions); }

    /// Seats 0 and 1 speak from now on, both at once, and all seats are recorded.
    void startSpeaking(double seconds, Speech speech);
    /// Seat 0 calls the others.
    void connect();
    /// From now on each seat holds every picture shown against what the sender's camera drew. It costs each seat a
    /// picture's drawing for every picture shown.
    void comparePictures();
    /// Lets the call go on for so long.
    Span hold(double seconds);
    void hangUp();

    /// What the seat has been shown of the sender so far.
    Pictures pictures(int sender, int viewer);
    /// What has been recorded of the way from the one's microphone to the other's speaker.
    Sound sound(int talker, int listener) const;

private:
    void seat(int index);

    const Plan plan_;
    support::TestServer server_;
    Studio studio_;
    std::unique_ptr<support::Proxy> link_;
    std::vector<std::unique_ptr<e2e::Party>> parties_;
    std::vector<std::map<int64_t, Pictures>> shown_;  ///< By viewer and the sender's id.
    std::map<double, double> positions_;              ///< Of the recording, by time.
};

/// The higher of a figure's values in the two directions of a call of two.
template <typename Measure>
double worseWay(Measure measure) {
    const double there = measure(0, 1);
    const double back = measure(1, 0);
    return std::isnan(back) ? back : std::max(there, back);
}

/// The lower, for a figure of which more is better.
template <typename Measure>
double weakerWay(Measure measure) {
    return -worseWay([&](int from, int to) { return -measure(from, to); });
}

}  // namespace bench
