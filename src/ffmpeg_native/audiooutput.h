#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ffmpeg_native/audioflow.h"
#include "ffmpeg_native/playbackconverter.h"
#include "ffmpeg_native/sdlaudio.h"

struct SDL_AudioSpec;

/// An open speaker. SDL pulls its blocks on a thread of its own, on which this must not be destroyed.
class AudioOutput {
public:
    /// Called on SDL's thread.
    struct Source {
        virtual ~Source() = default;
        /// Writes engine PCM and returns the number of bytes written.
        virtual unsigned fillPlayback(std::span<char> pcm) = 0;
        /// Playback has fallen hopelessly behind capture.
        virtual void requestRestart() = 0;
        /// Playback has run ahead of capture. True when the echo canceller was told to start afresh.
        virtual bool triggerFakeRestart() = 0;
    };

    /// Opens the named speaker, or the selected one for an empty name, paused. Null on failure.
    static std::unique_ptr<AudioOutput> open(int rate, const std::string& name, Source& source, AudioFlow& flow);
    ~AudioOutput();

    void play();
    /// Waits for a block in progress on another thread.
    void pause();

private:
    AudioOutput(int rate, Source& source, AudioFlow& flow) : rate_(rate), source_(source), flow_(flow) {}

    bool find_output_audio_device_sdl(const std::string& name);
    bool adaptTo(const SDL_AudioSpec& granted);

    static void sdl_audio_callback_direct(void* output, uint8_t* stream, int length);
    void playDirectly(std::span<char> block, int64_t count);
    void playConverted(std::span<char> block, int64_t count);
    void fill(std::span<char> pcm);

    void checkStartupDelay(int64_t count);
    void traceBalance(int64_t count) const;
    int toMs(int64_t bytes) const { return static_cast<int>(bytes / pcmBytesPerMs(rate_)); }

    const int rate_;
    Source& source_;
    AudioFlow& flow_;
    const SdlAudio sdl_;
    uint32_t deviceId_ = 0;
    std::unique_ptr<PlaybackConverter> converter_;  ///< Null when the speaker takes the engine's format.
};

/// The block length to ask SDL for, in samples: 20 ms, but at least 480 and even.
int playbackBlockSamples(int rate);

/// A balance check of a converting speaker: when playback leads capture by more than 90 ms, the echo canceller may be
/// told to start afresh, and once it has, half of the lead is written off. `draw` is a random number.
void writeOffDrift(AudioFlow& flow, int rate, uint32_t draw, AudioOutput::Source& source);
