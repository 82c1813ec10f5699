/*
 * Builds a room from one PulseAudio null sink with two channels for each seat, and lays mono
 * devices over single channels of it. Speech played into a microphone's feed reaches its channel,
 * where the microphone picks it up through the room's monitor. What a party plays goes to his
 * speaker's channel. A single recorder writes the monitor to a raw file, which `position` and
 * `trackOf` read while it may still be growing.
 */
#include "rig/studio.h"

#include <fstream>

namespace bench {
namespace {

const std::string kRate = "rate=" + std::to_string(support::kSampleRate);

// Seat 1 has its microphone on channel 2 and its speaker on channel 3.
int microphoneChannel(int seat) {
    return 2 * seat;
}

int speakerChannel(int seat) {
    return 2 * seat + 1;
}

// PulseAudio knows aux0 to aux31, which is enough for 16 seats.
std::string positionOf(int channel) {
    return "aux" + std::to_string(channel);
}

std::string channelMap(int channels) {
    std::string map = positionOf(0);
    for (int channel = 1; channel < channels; ++channel) map += "," + positionOf(channel);
    return map;
}

}  // namespace

Studio::Studio(int seats) : channels_(2 * seats) {
    // Has to be loaded first, as the devices name it as their master.
    server_.control({"load-module", "module-null-sink", "sink_name=room", "norewinds=1", "format=s16le", kRate,
                     "channels=" + std::to_string(channels_), "channel_map=" + channelMap(channels_)});
    for (int seat = 0; seat < seats; ++seat) {
        addDevice("sink", support::AudioServer::feedOf(microphoneOf(seat)), microphoneChannel(seat));
        addDevice("source", microphoneOf(seat), microphoneChannel(seat));
        addDevice("sink", speakerOf(seat), speakerChannel(seat));
    }
}

void Studio::addDevice(const std::string& kind, const std::string& name, int channel) {
    // `kind` becomes part of the module's and the arguments' names, so it must be "sink" or
    // "source". Without remixing, a device touches its own channel only.
    server_.control({"load-module", "module-remap-" + kind, kind + "_name=" + name,
                     kind + "_properties=device.description=" + name,
                     kind == "sink" ? "master=room" : "master=room.monitor", "channels=1", "channel_map=mono",
                     "master_channel_map=" + positionOf(channel), "remix=no"});
}

void Studio::speak(int seat, support::SampleSpan audio) {
    voices_.push_back(server_.playInto(microphoneOf(seat), audio));
}

void Studio::startRecording() {
    // Rate, format and channel map repeat the sink's, so that channels are neither converted nor
    // mixed. The short latency keeps the file's size close behind the clock, on which `position`
    // relies.
    recorder_ = std::make_unique<support::Recording>(
        std::vector<std::string>{"pacat", "--record", "--raw", "--format=s16le", "--" + kRate, "--latency-msec=50",
                                 "--channels=" + std::to_string(channels_), "--channel-map=" + channelMap(channels_),
                                 "--device=room.monitor", recording_.string()},
        server_.environment(), recording_);
}

double Studio::position() const {
    if (!recorder_) return 0;
    // With two seats a frame has 4 channels of 2 bytes, so 800,000 bytes are 100,000 frames.
    return static_cast<double>(std::filesystem::file_size(recording_)) / sizeof(int16_t) / channels_ /
           support::kSampleRate;
}

Track Studio::trackOf(int seat) const {
    Track track;
    std::ifstream file(recording_, std::ios::binary);
    // A last frame that is only partly written fails the read and is dropped, so both tracks have
    // the same length.
    for (support::Samples frame(channels_); file.read(reinterpret_cast<char*>(frame.data()), 2 * channels_);) {
        track.spoken.push_back(frame[microphoneChannel(seat)]);
        track.heard.push_back(frame[speakerChannel(seat)]);
    }
    return track;
}

}  // namespace bench
