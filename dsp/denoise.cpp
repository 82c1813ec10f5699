// The noise suppressor, on SpeexDSP.

#include <rnnoise.h>
#include <speex/speex_preprocess.h>

#include <array>
#include <memory>

#include "samples.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr int kFrameSamples = 480;
constexpr float kLowestFloor = 0.000001f;

/// The power in each band of 50 Hz.
using Spectrum = std::array<spx_int32_t, kFrameSamples>;

/// By how far the bands of the voice, 200 to 4000 Hz, stand out from the noise. SpeexDSP's own figure will not do: it
/// stays near 0.4 on plain noise, and voice activity would never end.
float voiceProbability(const Spectrum& signal, const Spectrum& noise) {
    constexpr int kFirstBand = 4;
    constexpr int kEndBand = 80;
    constexpr float kSurelyNoiseDb = 6;
    constexpr float kSurelyVoiceDb = 12;

    float sum = 0;
    for (int band = kFirstBand; band < kEndBand; ++band)
        sum += static_cast<float>(signal[band]) / (static_cast<float>(noise[band]) + 1);
    const float decibels = 10 * std::log10(std::max(sum / (kEndBand - kFirstBand), 1.0f));
    return std::clamp((decibels - kSurelyNoiseDb) / (kSurelyVoiceDb - kSurelyNoiseDb), 0.0f, 1.0f);
}

}  // namespace

struct DenoiseState {
    Spectrum spectrum(int request) const {
        Spectrum power;
        speex_preprocess_ctl(speex.get(), request, power.data());
        return power;
    }

    std::unique_ptr<SpeexPreprocessState, void (*)(SpeexPreprocessState*)> speex{
        speex_preprocess_state_init(kFrameSamples, kSampleRate), speex_preprocess_state_destroy};
};

DenoiseState* rnnoise_create(RNNModel*) {
    return new DenoiseState;
}

int rnnoise_init(DenoiseState* state, RNNModel*) {
    *state = {};
    return 0;
}

void rnnoise_set_param(DenoiseState* state, int parameter, float value) {
    if (parameter != RNNOISE_PARAM_MAX_ATTENUATION || !(value > kLowestFloor && value <= 1)) return;
    auto decibels = static_cast<spx_int32_t>(std::lround(20 * std::log10(value)));
    speex_preprocess_ctl(state->speex.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &decibels);
}

float rnnoise_process_frame(DenoiseState* state, float* out, const float* in) {
    std::array<spx_int16_t, kFrameSamples> frame;
    std::transform(in, in + kFrameSamples, frame.begin(), dsp::saturate);
    speex_preprocess_run(state->speex.get(), frame.data());
    std::ranges::copy(frame, out);
    return voiceProbability(state->spectrum(SPEEX_PREPROCESS_GET_PSD), state->spectrum(SPEEX_PREPROCESS_GET_NOISE_PSD));
}

void rnnoise_destroy(DenoiseState* state) {
    delete state;
}
