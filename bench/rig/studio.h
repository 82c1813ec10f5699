#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/audioserver.h"

namespace bench {

/// What went into one party's microphone and what came out of his speaker.
struct Track {
    support::Samples spoken;
    support::Samples heard;
};

/// A private sound server with a microphone and a speaker for each of several seats. All are channels of one sink,
/// which is recorded as a whole, so the tracks of all seats line up to the sample. No microphone hears a speaker.
class Studio {
public:
    explicit Studio(int seats);

    static std::string microphoneOf(int seat) { return "microphone" + std::to_string(seat); }
    static std::string speakerOf(int seat) { return "speaker" + std::to_string(seat); }

    /// Begins within moments.
    void speak(int seat, support::SampleSpan audio);

    void startRecording();
    /// Seconds of recording so far.
    double position() const;
    Track trackOf(int seat) const;

private:
    void addDevice(const std::string& kind, const std::string& name, int channel);

    const int channels_;
    support::AudioServer server_;
    const support::TempDir directory_;
    const std::filesystem::path recording_ = directory_ / "room.pcm";
    std::vector<std::unique_ptr<support::Playback>> voices_;
    std::unique_ptr<support::Recording> recorder_;
};

}  // namespace bench
