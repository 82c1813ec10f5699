/*
 * Wraps a libopus encoder and decoder that are created on the first call that needs them; if
 * creation fails, the next call tries again. Settings made from other threads are only stored,
 * together with a flag, and `encode` passes them to libopus before the next frame, so the encoder
 * state is touched by the coding thread alone. `decode` and `decodeWithFEC` share one decoder,
 * whose state carries over from frame to frame.
 */
#include "audio/qrvopus.h"

#include <opus.h>
#include <vuder/log.h>

#include <algorithm>

namespace {

constexpr int kMaxQuality = 10;
constexpr int kMaxPacketLossPerc = 25;

// Each of these divides 1000 exactly, which `setFrameMs` relies on.
constexpr bool isFrameLength(int ms) {
    return ms == 5 || ms == 10 || ms == 20 || ms == 40;
}

// Quality 3 gives 13200 at 8000 Hz, hence 26400 at 16000 Hz and 79200 at 48000 Hz.
constexpr int bitsPerSecond(int quality, int sampleRate) {
    return (quality * 2400 + 6000) * (sampleRate / 8000);
}

}  // namespace

void QRVOpus::Destroy::operator()(OpusEncoder* state) const {
    opus_encoder_destroy(state);
}

void QRVOpus::Destroy::operator()(OpusDecoder* state) const {
    opus_decoder_destroy(state);
}

std::shared_ptr<QRVOpus> QRVOpus::initWithSampleRate(int sampleRate, int frameMs) {
    if (sampleRate != 16000 && sampleRate != 48000 && !isFrameLength(frameMs)) {
        QRV_WARN("error parameter: sampleRate:%d frameMs:%d", sampleRate, frameMs);
        return nullptr;
    }
    auto codec = std::make_shared<QRVOpus>(Key{}, sampleRate);
    codec->setFrameMs(frameMs);
    return codec;
}

int QRVOpus::setFrameMs(int ms) {
    if (!isFrameLength(ms)) {
        QRV_WARN("error frameMs:%d", ms);
        return 0;
    }
    frameMs = ms;
    // 20 ms are a fiftieth of a second, so 16000 Hz gives 320 samples. A rejected length leaves
    // the earlier sizes in force.
    decodeFrameSize = encodeFrameSize = sampleRate / (1000 / ms);
    return 1;
}

int QRVOpus::setQuality(int step) {
    if (step == quality) return step;
    quality = std::clamp(step, 0, kMaxQuality);
    // Raised after the value is stored. The other way round, `encode` could clear the flag, read
    // the old step and miss the new one.
    settingsChanged = true;
    return quality;
}

int QRVOpus::getEncoderBitRate() const {
    opus_int32 rate = 0;
    if (encoder) opus_encoder_ctl(encoder.get(), OPUS_GET_BITRATE(&rate));
    return rate;
}

int QRVOpus::setPacketLossPerc(int percent) {
    packetLossPerc = std::clamp(percent, 0, kMaxPacketLossPerc);
    settingsChanged = true;
    return 1;
}

bool QRVOpus::createEncoder() {
    int error = OPUS_OK;
    encoder.reset(
        opus_encoder_create(sampleRate, channels, voipMode ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO, &error));
    if (!encoder) {
        QRV_ERROR("failed to create an opus encoder: %s\n", opus_strerror(error));
        return false;
    }

    OpusEncoder* state = encoder.get();
    opus_encoder_ctl(state, OPUS_SET_VBR(1));
    opus_encoder_ctl(state, OPUS_SET_DTX(1));
    opus_encoder_ctl(state, OPUS_SET_COMPLEXITY(1));
    opus_encoder_ctl(state, OPUS_SET_SIGNAL(OPUS_AUTO));
    // Puts a coarse copy of the preceding frame into a packet, which `decodeWithFEC` needs. The
    // encoder spends bits on it only when it expects loss.
    opus_encoder_ctl(state, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(state, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_FULLBAND));
    opus_encoder_ctl(state, OPUS_SET_PACKET_LOSS_PERC(5));
    return true;
}

int QRVOpus::encode(const short* pcm, unsigned char* out, int frameSize) {
    if (!encoder && !createEncoder()) return 0;

    // Cleared before the values are read, so a change made meanwhile raises it again for the next
    // frame. It starts out true, so the first frame already replaces the loss of 5 set at
    // creation.
    if (settingsChanged.exchange(false)) {
        opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(bitsPerSecond(quality, sampleRate)));
        opus_encoder_ctl(encoder.get(), OPUS_SET_PACKET_LOSS_PERC(getPacketLossPerc()));
    }
    // The last argument limits the packet to as many bytes as the frame has samples, for instance
    // 320 for 20 ms at 16000 Hz.
    return opus_encode(encoder.get(), pcm, frameSize, out, encodeFrameSize);
}

bool QRVOpus::createDecoder() {
    int error = OPUS_OK;
    decoder.reset(opus_decoder_create(sampleRate, channels, &error));
    if (!decoder) QRV_ERROR("failed to create an opus decoder: %s\n", opus_strerror(error));
    return decoder != nullptr;
}

int QRVOpus::decodeFrame(const unsigned char* data, short* pcm, int length, bool fromRedundancy) {
    if (!decoder && !createDecoder()) return 0;

    const bool lost = !data || length == 0;
    // Null data makes libopus conceal. For concealment and redundancy the frame size states how
    // much audio is missing, so a lost frame is taken to be as long as the current setting.
    return opus_decode(decoder.get(), lost ? nullptr : data, lost ? 0 : length, pcm, decodeFrameSize, fromRedundancy);
}

int QRVOpus::decode(const unsigned char* data, short* pcm, int length) {
    const int samples = decodeFrame(data, pcm, length, false);
    if (samples == OPUS_BUFFER_TOO_SMALL)
        QRV_ERROR("decode data size:%d, dec_frame_size:%d\n", length, decodeFrameSize);
    return samples;
}

// Call this before `decode` gets the same packet, since the decoder has to go through the frames
// in their order.
int QRVOpus::decodeWithFEC(const unsigned char* data, short* pcm, int length) {
    return decodeFrame(data, pcm, length, true);
}
