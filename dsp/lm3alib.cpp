#include <lm3alib.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <memory>
#include <random>
#include <vector>

#include "referencealigner.h"
#include "samples.h"

namespace {

using webrtc::AudioProcessing;

constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
/// The library's floats lie between -1 and 1.
constexpr float kFullScale = 32768;
/// More would turn the smallest sample into the largest.
constexpr float kMaxGainDb = 90;

std::unique_ptr<AudioProcessing> makeProcessor(bool withGainControl) {
    webrtc::Config config;
    config.Set(new webrtc::ExtendedFilter(true));
    // Its own search for the delay stays off: beyond 150 ms it takes a quarter of a minute.
    config.Set(new webrtc::DelayAgnostic(false));
    // That one wants to turn the microphone's own volume, which is out of reach here.
    config.Set(new webrtc::ExperimentalAgc(false));

    std::unique_ptr<AudioProcessing> processor(AudioProcessing::Create(config));
    if (!processor) return nullptr;
    processor->high_pass_filter()->Enable(true);
    processor->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    processor->echo_cancellation()->Enable(true);
    processor->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    processor->gain_control()->Enable(withGainControl);
    return processor;
}

}  // namespace

struct LM3AState {
    bool cancel(const int16_t* nearEnd, const int16_t* farEnd, int16_t* output) {
        return process(nearEnd, aligner.align({nearEnd, block.size()}, {farEnd, block.size()}).data(), output);
    }

    /// The canceller settles during its first 300 ms or so, and when they already hold echo it keeps a poor estimate
    /// of it for many seconds. So it settles first on a silent far end and the hiss of a quiet microphone. On digital
    /// silence it would learn no background at all, and then mute the room whenever the far end speaks.
    bool settle() {
        constexpr int kBlocks = 30;
        constexpr int kHiss = 5;  // About -76 dBFS.
        std::minstd_rand random(1);
        std::uniform_int_distribution<int> hiss(-kHiss, kHiss);
        std::vector<int16_t> nearEnd(block.size()), farEnd(block.size()), output(block.size());
        for (int i = 0; i < kBlocks; ++i) {
            std::ranges::generate(nearEnd, [&] { return static_cast<int16_t>(hiss(random)); });
            if (!process(nearEnd.data(), farEnd.data(), output.data())) return false;
        }
        return true;
    }

    /// With the far end as it is given, not aligned.
    bool process(const int16_t* nearEnd, const int16_t* farEnd, int16_t* output) {
        float* channel = block.data();
        load(farEnd);
        if (processor->ProcessReverseStream(&channel, format, format, &channel) != 0) return false;

        load(nearEnd);
        // Required before every block. The aligner has taken the delay out already.
        processor->set_stream_delay_ms(0);
        if (processor->ProcessStream(&channel, format, format, &channel) != 0) return false;

        std::ranges::transform(block, output, [this](float s) { return dsp::saturate(s * kFullScale * gain); });
        return true;
    }

    void load(const int16_t* samples) {
        std::transform(samples, samples + block.size(), block.begin(), [](int16_t s) { return s / kFullScale; });
    }

    const std::unique_ptr<AudioProcessing> processor;
    const webrtc::StreamConfig format;
    std::vector<float> block = std::vector<float>(format.num_frames());
    dsp::ReferenceAligner aligner{block.size()};
    float gain = 1;
};

LM3AState* webrtc_aec_state_init(int sampleRate, int channels, int gainControl, int) {
    if (channels != 1 || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) return nullptr;

    auto processor = makeProcessor(gainControl != LM3A_AGC_OFF);
    const webrtc::StreamConfig format(sampleRate, channels);
    if (!processor || processor->Initialize({{format, format, format, format}}) != 0) return nullptr;
    auto state = std::make_unique<LM3AState>(std::move(processor), format);
    return state->settle() ? state.release() : nullptr;
}

int webrtc_aec_cancel(LM3AState* state, const int16_t* nearEnd, const int16_t* farEnd, int16_t* output) {
    return state && state->cancel(nearEnd, farEnd, output) ? 0 : -1;
}

int webrtc_aec_state_fixed_gain(LM3AState* state, float gainDb) {
    if (!state || std::isnan(gainDb)) return -1;
    state->gain = std::pow(10.0f, std::min(gainDb, kMaxGainDb) / 20);
    return 0;
}

void webrtc_aec_state_destroy(LM3AState* state) {
    delete state;
}
