#include "ffmpeg_native/audioinput.h"

#include <vuder/log.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

void warnOfMissingTimestamp() {
    static std::atomic<bool> firstMissingPts{true};
    if (!firstMissingPts.exchange(false)) return;
    if (randomDraw() % 100 == 0)
        QRV_WARN("(1/100) No audio input timestamp found.");
    else
        QRV_WARN("audio input timestamp not found.");
}

}  // namespace

void AudioInput::resume() {
    avformat_flush(format_.get());  // What probing has read ahead.
    if (resampler_) swr_init(resampler_.get());
    av_read_play(format_.get());
    lastPts_ = 0;
}

void AudioInput::pause() {
    av_read_pause(format_.get());
}

std::optional<CapturedAudio> AudioInput::read(bool overdue) {
    if (const int result = av_read_frame(format_.get(), packet_.get()); result < 0) {
        if (result != AVERROR(EAGAIN) || overdue)
            QRV_WARN("failed to read frame, ret:%d: %s\n", result, ffmpegErrorText(result).c_str());
        return std::nullopt;
    }
    const int64_t gapUs = gapBefore(packet_->pts);
    const bool decoded = decode();
    av_packet_unref(packet_.get());
    if (!decoded) return std::nullopt;
    return CapturedAudio{convert(), gapUs, frame_->pts};
}

/// Needs the frame of the packet before, so it comes ahead of decoding.
int64_t AudioInput::gapBefore(int64_t pts) {
    if (pts <= 0) {
        warnOfMissingTimestamp();
        return 0;
    }
    const int64_t previous = std::exchange(lastPts_, pts);
    if (previous == 0) return 0;
    const int64_t distanceUs = av_rescale_q(pts - previous, stream().time_base, AVRational{1, AV_TIME_BASE});
    return distanceUs - int64_t{frame_->nb_samples} * AV_TIME_BASE / stream().codecpar->sample_rate;
}

bool AudioInput::decode() {
    if (const int result = avcodec_send_packet(decoder_.get(), packet_.get()); result < 0) {
        QRV_WARN("send packet to input decoder failed:%d\n", result);
        return false;
    }
    if (const int result = avcodec_receive_frame(decoder_.get(), frame_.get()); result < 0) {
        QRV_WARN("get frame from input decoder failed:%d\n", result);
        return false;
    }
    return true;
}

PcmBlock AudioInput::convert() {
    if (!resampler_) {
        PcmBlock block = PcmBlock::allocate(frame_->nb_samples * kPcmSampleBytes);
        std::memcpy(block.bytes.get(), frame_->data[0], static_cast<size_t>(block.size));
        return block;
    }
    const auto room = static_cast<int>(resampledCount(*resampler_, frame_->nb_samples, decoder_->sample_rate, rate_));
    PcmBlock block = PcmBlock::allocate(room * kPcmSampleBytes);
    auto* output = reinterpret_cast<uint8_t*>(block.bytes.get());
    const int samples = swr_convert(resampler_.get(), &output, room, const_cast<const uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
    block.size = std::max(samples, 0) * kPcmSampleBytes;
    return block;
}
