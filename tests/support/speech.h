#pragma once

#include <cstdint>
#include <span>
#include <vector>

/// Test signals and measurements of mono 16-bit audio.
namespace support {

using Samples = std::vector<int16_t>;
using SampleSpan = std::span<const int16_t>;

constexpr int kSampleRate = 48000;

constexpr size_t samplesIn(double seconds, int rate = kSampleRate) {
    return static_cast<size_t>(seconds * rate + 0.5);
}

enum class Voice { First, Second };

/// Running speech from espeak-ng at about -24 dBFS, the same each time. The two voices say different things, which
/// repeat after about half a minute. Throws when espeak-ng cannot be run.
Samples speech(double seconds, Voice voice = Voice::First, int rate = kSampleRate);
Samples tone(double seconds, double hertz, double amplitude = 8000, int rate = kSampleRate);
/// White, and the same each time.
Samples noise(double seconds, double rms, int rate = kSampleRate);

Samples scaled(SampleSpan audio, double factor);
/// Begins with `samples` of silence and keeps its length.
Samples delayed(SampleSpan audio, size_t samples);
/// As long as the shorter one; saturates.
Samples mixed(SampleSpan a, SampleSpan b);
/// What lies between two times, as far as the audio goes.
SampleSpan slice(SampleSpan audio, double fromSeconds, double toSeconds = 1e6, int rate = kSampleRate);

/// The RMS level in dB below full scale; -120 for silence.
double levelDb(SampleSpan audio);
/// The amplitude of one frequency in the audio, whatever else it holds.
double amplitudeAt(SampleSpan audio, double hertz, int rate = kSampleRate);
/// The same in the 10 ms where it is strongest. That is less than a device's block, so dropouts do not spoil it.
/// Frequencies less than 200 Hz away count in part.
double peakAmplitudeAt(SampleSpan audio, double hertz, int rate = kSampleRate);
/// The fundamental of a steady sound between 60 and 2000 Hz; 0 when it has none.
double pitchHz(SampleSpan audio, int rate = kSampleRate);

struct Match {
    double correlation = 0;  ///< 1 for the same shape at any level.
    double delaySeconds = 0;
};

/// Finds `sent` in `heard`, sample by sample. For a path that keeps the waveform and its timing.
Match matchWaveform(SampleSpan sent, SampleSpan heard, double maxDelaySeconds = 1, int rate = kSampleRate);
/// The same by the rise and fall of loudness, which survives lost packets, filters and small shifts in time.
/// Different speech stays below about 0.4 over several seconds.
Match matchEnvelope(SampleSpan sent, SampleSpan heard, double maxDelaySeconds = 1, int rate = kSampleRate);
/// Seconds by which `heard` may lag `spoken` in `stretchDelays`.
constexpr double kLongestStretchDelay = 1;
/// By `matchEnvelope`, the delay of each stretch of two seconds of `spoken` between two times in `heard`, which begins
/// at the same moment. None when most stretches cannot be recognised at the far end.
std::vector<double> stretchDelays(SampleSpan spoken, SampleSpan heard, double fromSeconds, double toSeconds,
                                  int rate = kSampleRate);

}  // namespace support
