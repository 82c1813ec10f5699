#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ffmpeg_native/audioflow.h"
#include "ffmpeg_native/pcmresampler.h"

/// One packet of a microphone in the engine's format.
struct CapturedAudio {
    PcmBlock block;
    /// How much sound the device has lost since the packet before.
    int64_t gapUs = 0;
    int64_t pts = 0;
};

/// An open microphone, read through FFmpeg. One thread at a time may call it.
class AudioInput {
public:
    static constexpr int kPacketMs = 20;

    /// Opens the named microphone, or the selected one for an empty name, paused. Null on failure.
    static std::unique_ptr<AudioInput> open(int rate, const std::string& name);

    int rate() const { return rate_; }

    /// Drops whatever was recorded before.
    void resume();
    void pause();

    /// Never waits. Nothing when no packet is ready, which is only worth a warning when it is `overdue`, or on failure.
    std::optional<CapturedAudio> read(bool overdue);

private:
    explicit AudioInput(int rate) : rate_(rate) {}

    bool find_input_audio_device_win(const std::string& name);
    int attemptOpen(const std::string& url);
    int retryOpen(const std::string& url);
    static int interruptOnTimeout(void* input);
    bool init_after_found_input_audio();
    bool probe();
    bool create_input_decoder();
    bool createResampler();

    const AVStream& stream() const { return *format_->streams[streamIndex_]; }
    int64_t gapBefore(int64_t pts);
    bool decode();
    PcmBlock convert();

    const int rate_;
    /// While the input is being opened: when FFmpeg is to give up, as a `now_ns` time.
    std::optional<int64_t> deadline_;
    FFmpegPtr<AVFormatContext> format_;
    int streamIndex_ = 0;
    FFmpegPtr<AVCodecContext> decoder_;
    FFmpegPtr<AVPacket> packet_;
    FFmpegPtr<AVFrame> frame_;
    FFmpegPtr<SwrContext> resampler_;  ///< Null when the device delivers the engine's format.
    int64_t lastPts_ = 0;
};
