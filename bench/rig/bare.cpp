/*
 * Runs the audio and video libraries directly, so that the cost of a step is theirs alone. An
 * audio step takes 10 ms of two looped recordings through canceller, suppressor and Opus, then
 * decodes the packet just made. A video step draws a picture into one fixed buffer, encodes it and
 * decodes the packet that comes out. Filters, codecs and positions carry their state from step to
 * step, so the steps of an object have to run one after the other.
 */
#include "rig/bare.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <array>
#include <stdexcept>

#include "ffmpeg_native/encoderselection.h"
#include "ffmpeg_native/ffmpegencoderreconfighelper.h"

namespace bench {
namespace {

using support::kSampleRate;

constexpr int kBlock = support::samplesIn(BareAudio::kStepSeconds);
constexpr double kSpeechSeconds = 30;
constexpr float kNoiseFloor = 0.001f;
constexpr int kCodecThreads = 2;
constexpr int kGopFrames = 5 * kFramesPerSecond;

// The codec argument is null because the context was already allocated for its codec. Taken by
// value, the context is released if opening throws.
FFmpegPtr<AVCodecContext> opened(FFmpegPtr<AVCodecContext> context) {
    if (avcodec_open2(context.get(), nullptr, nullptr) < 0) throw std::runtime_error("a codec does not open");
    return context;
}

FFmpegPtr<AVCodecContext> makeEncoder(int bitsPerSecond) {
    FFmpegPtr<AVCodecContext> context(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_H264)));
    describeStream(*context, AV_PIX_FMT_YUV420P, k720p.width, k720p.height, kFramesPerSecond);
    context->gop_size = kGopFrames;
    context->thread_count = kCodecThreads;
    context->bit_rate = bitsPerSecond;
    // The options have to be in place before avcodec_open2, which reads them when it sets the
    // codec up.
    pre_open_encoder_sw(context.get());
    return opened(std::move(context));
}

}  // namespace

BareAudio::BareAudio(int quality)
    : spoken_(support::speech(kSpeechSeconds, support::Voice::First)),
      heard_(support::speech(kSpeechSeconds, support::Voice::Second)),
      canceller_(webrtc_aec_state_init(kSampleRate, 1, LM3A_AGC_OFF, 0), webrtc_aec_state_destroy),
      suppressor_(rnnoise_create(nullptr), rnnoise_destroy),
      encoder_(opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, nullptr), opus_encoder_destroy),
      decoder_(opus_decoder_create(kSampleRate, 1, nullptr), opus_decoder_destroy) {
    rnnoise_set_param(suppressor_.get(), RNNOISE_PARAM_MAX_ATTENUATION, kNoiseFloor);
    // Quality 0 gives 36,000 bit/s and quality 2 gives 36,000 + 28,800 = 64,800 bit/s.
    opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(36'000 + quality * 14'400));
    opus_encoder_ctl(encoder_.get(), OPUS_SET_DTX(1));
    opus_encoder_ctl(encoder_.get(), OPUS_SET_COMPLEXITY(1));
    opus_encoder_ctl(encoder_.get(), OPUS_SET_INBAND_FEC(1));
    // Opus spends bits on in-band FEC only when it expects loss, so without this the setting above
    // would change nothing.
    opus_encoder_ctl(encoder_.get(), OPUS_SET_PACKET_LOSS_PERC(10));
}

void BareAudio::encodeNext() {
    std::array<int16_t, kBlock> block;
    std::array<float, kBlock> floats;
    // Moves on before reading, so the first block used is the second of the recording. Each read
    // takes a whole block from here, so the recordings' length must be a multiple of kBlock.
    position_ = (position_ + kBlock) % spoken_.size();
    webrtc_aec_cancel(canceller_.get(), &spoken_[position_], &heard_[position_], block.data());
    // RNNoise expects floats in the range of 16-bit samples, not -1 to 1, so nothing is scaled.
    std::ranges::copy(block, floats.begin());
    rnnoise_process_frame(suppressor_.get(), floats.data(), floats.data());
    std::ranges::copy(floats, block.begin());

    // Grown first to give Opus room for kBlock bytes, then cut to the length that it returns.
    packet_.resize(kBlock);
    packet_.resize(opus_encode(encoder_.get(), block.data(), kBlock, packet_.data(), kBlock));
}

void BareAudio::step() {
    encodeNext();
    std::array<int16_t, kBlock> block;
    if (opus_decode(decoder_.get(), packet_.data(), static_cast<int>(packet_.size()), block.data(), kBlock, 0) < 0)
        throw std::runtime_error("Opus does not decode");
}

Scene::Scene(const std::string& camera)
    : source_(compat::makeLandscape(camera, {k720p.width, k720p.height, {kFramesPerSecond, 1}})) {}

BareVideo::BareVideo(const std::string& camera, int bitsPerSecond)
    : scene_(camera),
      encoder_(makeEncoder(bitsPerSecond)),
      decoder_(opened(FFmpegPtr<AVCodecContext>(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264))))) {
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = k720p.width;
    picture_->height = k720p.height;
    // Alignment 1 leaves no padding between rows, so the planes take 1280 * 720 * 3 / 2 =
    // 1,382,400 bytes, the exact size of `pixels_`. The frame only points there; its buffer's
    // release function does nothing.
    av_image_fill_arrays(picture_->data, picture_->linesize, pixels_.data(), AV_PIX_FMT_YUV420P, k720p.width,
                         k720p.height, 1);
    // FFmpeg would copy a picture that has no counted buffer.
    picture_->buf[0] = av_buffer_create(
        pixels_.data(), pixels_.size(), [](void*, uint8_t*) {}, nullptr, 0);
}

bool BareVideo::step() {
    scene_.drawNext(pixels_.data());
    // Drawing comes first because it advances the tick. The stamps then rise as 33, 66, 100 ms.
    picture_->pts = scene_.timeMs();
    if (avcodec_send_frame(encoder_.get(), picture_.get()) < 0) throw std::runtime_error("FFmpeg does not encode");
    if (avcodec_receive_packet(encoder_.get(), packet_.get()) < 0) return false;
    // The decoder must return a picture for each packet at once; one that held pictures back would
    // throw here.
    if (avcodec_send_packet(decoder_.get(), packet_.get()) < 0 ||
        avcodec_receive_frame(decoder_.get(), decoded_.get()) < 0)
        throw std::runtime_error("FFmpeg does not decode");
    return true;
}

}  // namespace bench
