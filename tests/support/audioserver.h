#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/speech.h"

namespace support {

struct AudioDeviceSpec {
    std::string id;    ///< Letters, digits, dots, hyphens and underscores.
    std::string name;  ///< The id when empty. No quotes.
    int rate = kSampleRate;
    int channels = 1;
};

/// Sound going into a microphone, until it has ended or this is destroyed.
class Playback {
public:
    Playback(const std::vector<std::string>& command, const std::vector<std::string>& environment)
        : process_(command, environment) {}

    [[nodiscard]] bool waitForEnd() { return process_.wait(kDeadline * 4) == 0; }

private:
    Process process_;
};

/// What a speaker has played since this was made, as mono at `kSampleRate`, silence included.
class Recording {
public:
    Recording(const std::vector<std::string>& command, const std::vector<std::string>& environment,
              std::filesystem::path file);

    /// The number of samples so far.
    size_t count() const;
    /// All from the `begin`th on, or as many of them as there are up to `count`.
    Samples samples(size_t begin = 0, size_t count = SIZE_MAX) const;
    /// Waits for that much more to be played and returns it; less at the deadline.
    Samples next(double seconds) const;

private:
    const std::filesystem::path file_;
    Process process_;
};

/// A private PulseAudio daemon without hardware. Failures throw.
///
/// The newest one is the sound server of this process and of the processes that it starts from then on. Without one
/// they reach none: every test program is cut off from the user's own before `main`.
/// Several parties can share one, each selecting its own devices, or each can be given the `environment` of its own.
class AudioServer {
public:
    AudioServer();

    /// NAME=value entries that bring a process to this server.
    std::vector<std::string> environment() const;
    /// For a libpulse client.
    std::string address() const;

    /// The first of each kind becomes the default.
    void addSpeaker(const AudioDeviceSpec& spec);
    /// A microphone hears what is played into the speaker `feedOf(id)`, which comes and goes with it.
    void addMicrophone(const AudioDeviceSpec& spec);
    /// A microphone that hears one of the speakers instead: a room with perfect echo.
    void addMicrophoneHearing(const AudioDeviceSpec& spec, const std::string& speakerId);
    void unplug(const std::string& id);
    static std::string feedOf(const std::string& microphoneId) { return microphoneId + ".feed"; }

    void setDefaultSpeaker(const std::string& id);
    void setDefaultMicrophone(const std::string& id);

    /// `audio` is mono at `kSampleRate`. It begins within moments.
    [[nodiscard]] std::unique_ptr<Playback> playInto(const std::string& microphoneId, SampleSpan audio);
    /// The same over and over, so that no test is slow enough to outlast it.
    [[nodiscard]] std::unique_ptr<Playback> loopInto(const std::string& microphoneId, SampleSpan audio);
    /// Returns when the recording has begun.
    [[nodiscard]] std::unique_ptr<Recording> record(const std::string& speakerId);

    /// Ends the daemon without warning; `start` brings it back at the same address, without devices.
    void kill();
    void start();
    pid_t pid() const { return daemon_->pid(); }

    /// Runs `pactl` against it and returns the output.
    std::string control(const std::vector<std::string>& arguments) const;

private:
    void loadModule(const std::string& id, const std::vector<std::string>& arguments);
    void addSink(const std::string& ownerId, const AudioDeviceSpec& spec);
    std::filesystem::path newFile();
    std::filesystem::path newFileOf(SampleSpan audio);

    TempDir directory_;
    std::unique_ptr<Process> daemon_;
    std::map<std::string, std::vector<std::string>> modules_;  ///< By device id, in the order of loading.
    bool hasSpeaker_ = false;
    bool hasMicrophone_ = false;
    int files_ = 0;
};

}  // namespace support
