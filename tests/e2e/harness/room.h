#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness/party.h"
#include "support/audioserver.h"
#include "support/speech.h"
#include "support/testserver.h"

namespace e2e {

/// Where one party sits: a sound server of its own with a speaker and a microphone into which somebody talks, and a
/// generated camera.
class Room {
public:
    explicit Room(support::SampleSpan talk) : talk_(talk.begin(), talk.end()) { furnish(); }

    /// What a party in this room is started with.
    std::vector<std::string> environment() const {
        auto entries = sound_.environment();
        entries.emplace_back("RAVOR_VIRTUAL_CAMERAS=Camera");
        return entries;
    }

    support::AudioServer& sound() { return sound_; }

    /// Brings a sound server that was killed back, with the same devices and the same talk.
    void restartSound() {
        sound_.start();
        furnish();
    }

    /// Plugs the microphone in, again after `sound().unplug("microphone")`, with the same talk going into it.
    void plugInMicrophone() {
        sound_.addMicrophone({.id = "microphone"});
        playing_ = sound_.loopInto("microphone", talk_);
    }

private:
    void furnish() {
        sound_.addSpeaker({.id = "speaker"});
        plugInMicrophone();
    }

    support::AudioServer sound_;
    support::Samples talk_;
    std::unique_ptr<support::Playback> playing_;
};

/// Alice and Bob, each in a room of their own, logged in to a server of their own. They say the same, but too far
/// apart to be taken for an echo.
struct TwoRooms {
    explicit TwoRooms(double talkSeconds) : talk(support::speech(talkSeconds)) {}

    const support::Samples talk;
    Room alicesRoom{talk};
    Room bobsRoom{support::slice(talk, 10)};
    support::TestServer server;
    Party alice{server, 11, alicesRoom.environment()};
    Party bob{server, 22, bobsRoom.environment()};
};

/// Waits until the listener has heard the speaker since its counts were last reset.
inline void awaitSound(Party& listener, const Party& speaker) {
    listener.runUntil([](const Json& media) { return media["loudest"] > 0; }, "mediaOf", speaker.uid);
}

/// Waits until the viewer has seen a picture of the sender since its counts were last reset.
inline void awaitPicture(Party& viewer, const Party& sender) {
    viewer.runUntil([](const Json& media) { return media["frames"] > 0; }, "mediaOf", sender.uid);
}

}  // namespace e2e
