/*
 * Resamples the engine's audio block by block to the speaker's format. `create` sets up the
 * resampler and measures its lookahead. Then each block goes through `demandFor`, `inputFor` and
 * `convertInto`, in that order. Samples left in the resampler carry over and lower the next
 * demand.
 */
#include "ffmpeg_native/playbackconverter.h"

#include <vuder/log.h>

#include <algorithm>
#include <cstdio>

#include "ffmpeg_native/audioflow.h"

std::unique_ptr<PlaybackConverter> PlaybackConverter::create(int engineRate, const PcmFormat& device) {
    std::unique_ptr<PlaybackConverter> converter(new PlaybackConverter(engineRate, device));
    converter->resampler_.reset(swr_alloc());
    if (!converter->resampler_) {
        QRV_ERROR("Could not allocate output resampler context\n");
        return nullptr;
    }
    if (!configureResampler(converter->resampler_, PcmFormat{engineRate}, device)) {
        std::printf("Failed to initialize the output resampling context\n");
        return nullptr;
    }
    // Between equal rates nothing has to be looked ahead for, and `lookahead_` stays 0.
    if (device.rate != engineRate) converter->prime();
    return converter;
}

/// Runs silence through until nothing more comes out: what stays inside is the lookahead. Were it counted as cached,
/// every block would end a few samples short, which is heard as a buzz.
void PlaybackConverter::prime() {
    constexpr int kRoundingSamples = 2;
    const int samples = engineRate_ / 10;
    // `input_` is still empty here, so growing it yields zeros, which are the silence.
    input_.resize(static_cast<size_t>(samples) * kPcmSampleBytes);
    const int64_t room = resampledCount(*resampler_, samples, engineRate_, device_.rate);
    std::vector<char> discarded(static_cast<size_t>(room * device_.channels * kPcmSampleBytes));
    convertInto(discarded);
    lookahead_ = swr_get_delay(resampler_.get(), engineRate_) + kRoundingSamples;
}

PlaybackConverter::Demand PlaybackConverter::demandFor(size_t blockBytes) const {
    const int deviceSamples = static_cast<int>(blockBytes) / kPcmSampleBytes / device_.channels;
    const int64_t cached = swr_get_delay(resampler_.get(), engineRate_) - lookahead_;
    // Just after priming, `cached` is -2 because of the rounding samples. A block of 480 samples
    // at 48000 Hz from a 16000 Hz engine then needs 160 + 2 = 162.
    const int64_t need = av_rescale_rnd(deviceSamples, engineRate_, device_.rate, AV_ROUND_UP) - cached;
    return {deviceSamples, static_cast<int>(cached), static_cast<int>(std::max<int64_t>(need, 0))};
}

std::span<char> PlaybackConverter::inputFor(const Demand& demand) {
    // Earlier samples may remain in the buffer, and `convertInto` reads all of it, so the caller
    // must fill the whole span.
    input_.resize(static_cast<size_t>(demand.need) * kPcmSampleBytes);
    return input_;
}

void PlaybackConverter::convertInto(std::span<char> block) {
    const int frameBytes = device_.channels * kPcmSampleBytes;
    auto* output = reinterpret_cast<uint8_t*>(block.data());
    const auto* input = reinterpret_cast<const uint8_t*>(input_.data());
    // Output that does not fit stays in the resampler and counts as cached next time.
    const int samples = swr_convert(resampler_.get(), &output, static_cast<int>(block.size()) / frameBytes, &input,
                                    static_cast<int>(input_.size()) / kPcmSampleBytes);
    // An error is negative and counts as 0 samples, so the whole block becomes silence.
    std::ranges::fill(block.subspan(static_cast<size_t>(std::max(samples, 0)) * frameBytes), 0);
}
