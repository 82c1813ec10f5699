#pragma once

#include <lm3alib.h>
#include <opus.h>
#include <ravor/video/lmvideoformat.h>
#include <rnnoise.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/picturesource.h"
#include "support/speech.h"
#include "utils/ffmpeghandles.h"

/// The work that no calling SDK can avoid, done by the libraries alone: what a party's cost is held against.
namespace bench {

constexpr LMVideoSize k720p{1280, 720};
constexpr int kFramesPerSecond = 30;

/// Canceller, suppressor and Opus with the settings of a call, in steps of 10 ms.
class BareAudio {
public:
    static constexpr double kStepSeconds = 0.01;

    /// `quality` is what `getAudioQuality` answers in the call.
    explicit BareAudio(int quality);

    void encodeNext();
    /// One party's work: `encodeNext`, and decoding a packet.
    void step();

private:
    template <typename State>
    using Handle = std::unique_ptr<State, void (*)(State*)>;

    const support::Samples spoken_;
    const support::Samples heard_;
    size_t position_ = 0;
    std::vector<uint8_t> packet_;
    const Handle<LM3AState> canceller_;
    const Handle<DenoiseState> suppressor_;
    const Handle<OpusEncoder> encoder_;
    const Handle<OpusDecoder> decoder_;
};

/// The pictures of a virtual camera at 720p.
class Scene {
public:
    static constexpr size_t kPictureBytes = size_t{k720p.width} * k720p.height * 3 / 2;

    explicit Scene(const std::string& camera = "Scene");
    void drawNext(uint8_t* picture) { source_->draw(++tick_, picture); }
    int64_t timeMs() const { return tick_ * 1000 / kFramesPerSecond; }

private:
    const std::unique_ptr<compat::PictureSource> source_;
    int64_t tick_ = 0;
};

/// FFmpeg's H.264 encoder, with the SDK's options, and its decoder. A step takes one picture through both.
class BareVideo {
public:
    BareVideo(const std::string& camera, int bitsPerSecond);
    /// False while the encoder holds its first pictures back.
    bool step();

private:
    Scene scene_;
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(Scene::kPictureBytes);
    FFmpegPtr<AVCodecContext> encoder_;
    FFmpegPtr<AVCodecContext> decoder_;
    const FFmpegPtr<AVFrame> picture_{av_frame_alloc()};
    const FFmpegPtr<AVFrame> decoded_{av_frame_alloc()};
    const FFmpegPtr<AVPacket> packet_{av_packet_alloc()};
};

}  // namespace bench
