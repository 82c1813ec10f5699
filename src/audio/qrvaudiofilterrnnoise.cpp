/*
 * Runs RNNoise in place over blocks of 480 samples and keeps the voice probability of the last one
 * for `getVadProbability`. One mutex covers the level and the denoiser state, so a level change
 * waits for the frame in progress.
 */
#include "audio/qrvaudiofilterrnnoise.h"

#include <rnnoise.h>
#include <vuder/log.h>

#include <array>
#include <cmath>

#include "audio/pcm.h"

namespace {

constexpr int kSupportedRate = 48000;
constexpr int kBlockSamples = 480;

}  // namespace

QRVAudioFilterRnnoise::QRVAudioFilterRnnoise(int sampleRate)
    : QRVAudioFilterProtocol(sampleRate), state(rnnoise_create(nullptr), rnnoise_destroy) {
    rnnoise_init(state.get(), nullptr);
    setLevel(kMaxLevel);
}

void QRVAudioFilterRnnoise::setLevel(int newLevel) {
    if (newLevel < 0 || newLevel > kMaxLevel) return;
    std::lock_guard lock(mutex);
    level = newLevel;
    // The parameter is the smallest gain left to noise: level 1 gives 0.1, level 3 gives 0.001.
    rnnoise_set_param(state.get(), RNNOISE_PARAM_MAX_ATTENUATION, static_cast<float>(std::pow(10, -level)));
}

void QRVAudioFilterRnnoise::filterAudio(char* data, int bytes, int) {
    std::lock_guard lock(mutex);
    if (level == 0 || sampleRate != kSupportedRate) {
        voiceProbability = 1;
        return;
    }

    const int samples = bytes / pcm::kSampleBytes;
    // A frame that is not whole blocks passes unchanged and leaves the previous probability
    // standing.
    if (samples % kBlockSamples != 0) {
        QRV_TRACE("filter rnnoise 不能处理的size：%d", bytes);
        return;
    }
    for (int first = 0; first < samples; first += kBlockSamples) denoiseBlock(data + first * pcm::kSampleBytes);
}

void QRVAudioFilterRnnoise::denoiseBlock(char* block) {
    std::array<float, kBlockSamples> samples;
    // RNNoise expects floats in the range of 16-bit samples, not from -1 to 1, so nothing is
    // scaled.
    for (int i = 0; i < kBlockSamples; ++i) samples[i] = pcm::sampleAt(block, i);

    voiceProbability = rnnoise_process_frame(state.get(), samples.data(), samples.data());

    for (int i = 0; i < kBlockSamples; ++i)
        pcm::setSample(block, i, static_cast<int16_t>(std::clamp<float>(samples[i], INT16_MIN, INT16_MAX)));
}
