#include "support/speech.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <numeric>
#include <random>
#include <stdexcept>

#include "support/files.h"
#include "support/process.h"

namespace support {
namespace {

using Series = std::vector<double>;

constexpr double kTurn = 2 * std::numbers::pi;
constexpr double kSpeechLevelDb = -24;

struct Script {
    const char* voice;
    const char* text;
};

constexpr Script kScripts[] = {
    {"en-us",
     "The morning train left the valley long before the sun came over the hills, and nobody on board knew where it "
     "would stop. A woman in a yellow coat counted the bridges while her brother read the weather report aloud. "
     "They had packed bread, apples and a jar of honey, but had forgotten the knife. Around noon the line ran along "
     "a wide grey river where fishing boats were waiting for the tide. By evening the lights of the harbour appeared, "
     "and the driver blew the whistle twice, as he always did when he was nearly home."},
    {"en-gb+f3",
     "Please bring eleven blue folders to the meeting on Thursday, together with the figures for March. If the "
     "printer is jammed again, ask the caretaker for the key to the upper office. Our visitors will arrive by taxi "
     "at a quarter past nine and would like strong coffee without sugar. Afterwards we shall walk through the "
     "workshop, look at the new machines and discuss the budget. Should it rain, umbrellas can be borrowed at the "
     "front desk, provided that they are returned before the weekend."},
};

int16_t saturated(double value) {
    return static_cast<int16_t>(std::lround(std::clamp<double>(value, INT16_MIN, INT16_MAX)));
}

template <typename F>
Samples generate(size_t count, F sampleAt) {
    Samples audio(count);
    for (size_t i = 0; i < count; ++i) audio[i] = saturated(sampleAt(i));
    return audio;
}

Samples synthesise(const Script& script, int rate) {
    const TempDir folder;
    const std::string wave = folder / "speech.wav";
    const std::string raw = folder / "speech.raw";
    if (run({"espeak-ng", "-v", script.voice, "-w", wave, script.text}).exitCode != 0 ||
        run({"ffmpeg", "-nostdin", "-v", "error", "-i", wave, "-ar", std::to_string(rate), "-f", "s16le", raw})
                .exitCode != 0)
        throw std::runtime_error("espeak-ng and ffmpeg are needed to make speech");

    const std::string bytes = readFile(raw);
    Samples audio(bytes.size() / 2);
    std::memcpy(audio.data(), bytes.data(), 2 * audio.size());
    return scaled(audio, std::pow(10, (kSpeechLevelDb - levelDb(audio)) / 20));
}

double rmsOf(SampleSpan audio) {
    double sum = 0;
    for (const double sample : audio) sum += sample * sample;
    return audio.empty() ? 0 : std::sqrt(sum / static_cast<double>(audio.size()));
}

Series envelopeOf(SampleSpan audio, size_t step) {
    Series envelope;
    for (size_t at = 0; at + 4 * step <= audio.size(); at += step)
        envelope.push_back(rmsOf(audio.subspan(at, 4 * step)));
    return envelope;
}

/// Pearson's, of `a` and of `b` from `lag` on.
double correlationAt(const Series& a, const Series& b, size_t lag) {
    if (lag >= b.size()) return 0;
    const size_t count = std::min(a.size(), b.size() - lag);
    const double* x = a.data();
    const double* y = b.data() + lag;
    double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    for (size_t i = 0; i < count; ++i) {
        sumX += x[i];
        sumY += y[i];
        sumXX += x[i] * x[i];
        sumYY += y[i] * y[i];
        sumXY += x[i] * y[i];
    }
    const auto n = static_cast<double>(count);
    const double spread = (n * sumXX - sumX * sumX) * (n * sumYY - sumY * sumY);
    return spread > 0 ? (n * sumXY - sumX * sumY) / std::sqrt(spread) : 0;
}

Match bestLag(const Series& a, const Series& b, size_t firstLag, size_t lastLag, double secondsPerLag) {
    Match best;
    for (size_t lag = firstLag; lag <= lastLag; ++lag) {
        const double correlation = correlationAt(a, b, lag);
        if (correlation > best.correlation) best = {correlation, static_cast<double>(lag) * secondsPerLag};
    }
    return best;
}

Series amplitudesByWindow(SampleSpan audio, size_t window, double turnsPerSample) {
    Series amplitudes;
    for (size_t at = 0; at + window <= audio.size(); at += window) {
        std::complex<double> sum;
        for (size_t i = 0; i < window; ++i) {
            const auto position = static_cast<double>(i);
            const double hann = 1 - std::cos(kTurn * position / static_cast<double>(window));
            sum += hann * audio[at + i] * std::polar(1.0, kTurn * turnsPerSample * position);
        }
        amplitudes.push_back(2 * std::abs(sum) / static_cast<double>(window));
    }
    return amplitudes;
}

}  // namespace

Samples speech(double seconds, Voice voice, int rate) {
    const Samples once = synthesise(kScripts[static_cast<int>(voice)], rate);
    return generate(samplesIn(seconds, rate), [&](size_t i) { return once[i % once.size()]; });
}

Samples tone(double seconds, double hertz, double amplitude, int rate) {
    return generate(samplesIn(seconds, rate),
                    [&](size_t i) { return amplitude * std::sin(kTurn * hertz * static_cast<double>(i) / rate); });
}

Samples noise(double seconds, double rms, int rate) {
    std::mt19937 random(1);
    std::normal_distribution<double> normal(0, rms);
    return generate(samplesIn(seconds, rate), [&](size_t) { return normal(random); });
}

Samples scaled(SampleSpan audio, double factor) {
    return generate(audio.size(), [&](size_t i) { return audio[i] * factor; });
}

Samples delayed(SampleSpan audio, size_t samples) {
    return generate(audio.size(), [&](size_t i) { return i < samples ? 0 : audio[i - samples]; });
}

Samples mixed(SampleSpan a, SampleSpan b) {
    return generate(std::min(a.size(), b.size()), [&](size_t i) { return a[i] + b[i]; });
}

SampleSpan slice(SampleSpan audio, double fromSeconds, double toSeconds, int rate) {
    const size_t end = std::min(samplesIn(toSeconds, rate), audio.size());
    return audio.first(end).subspan(std::min(samplesIn(fromSeconds, rate), end));
}

double levelDb(SampleSpan audio) {
    return 20 * std::log10(std::max(rmsOf(audio) / 32768, 1e-6));
}

double amplitudeAt(SampleSpan audio, double hertz, int rate) {
    // In short windows, so that a jump of the phase does not cancel what came before it.
    const Series amplitudes = amplitudesByWindow(audio, samplesIn(0.05, rate), hertz / rate);
    return amplitudes.empty()
               ? 0
               : std::reduce(amplitudes.begin(), amplitudes.end()) / static_cast<double>(amplitudes.size());
}

double peakAmplitudeAt(SampleSpan audio, double hertz, int rate) {
    const Series amplitudes = amplitudesByWindow(audio, samplesIn(0.01, rate), hertz / rate);
    return amplitudes.empty() ? 0 : std::ranges::max(amplitudes);
}

double pitchHz(SampleSpan audio, int rate) {
    const Series series(audio.begin(), audio.end());
    Series byLag(rate / 60 + 2);
    for (size_t lag = 0; lag < byLag.size(); ++lag) byLag[lag] = correlationAt(series, series, lag);

    // The first strong peak; those at its multiples are as high.
    for (size_t lag = rate / 2000; lag + 1 < byLag.size(); ++lag) {
        const double before = byLag[lag - 1], peak = byLag[lag], after = byLag[lag + 1];
        if (peak > 0.7 && peak > before && peak >= after)
            return rate / (static_cast<double>(lag) + (before - after) / (2 * (before - 2 * peak + after)));
    }
    return 0;
}

Match matchEnvelope(SampleSpan sent, SampleSpan heard, double maxDelaySeconds, int rate) {
    const size_t step = samplesIn(0.005, rate);
    return bestLag(envelopeOf(sent, step), envelopeOf(heard, step), 0, samplesIn(maxDelaySeconds, rate) / step,
                   static_cast<double>(step) / rate);
}

std::vector<double> stretchDelays(SampleSpan spoken, SampleSpan heard, double fromSeconds, double toSeconds, int rate) {
    constexpr double kStretchSeconds = 2;
    constexpr double kLeastCorrelation = 0.7;
    std::vector<double> found;
    size_t stretches = 0;
    for (double at = fromSeconds; at + kStretchSeconds + kLongestStretchDelay <= toSeconds;
         at += kStretchSeconds, ++stretches) {
        const auto said = slice(spoken, at, at + kStretchSeconds, rate);
        const auto match = matchEnvelope(said, slice(heard, at, at + kStretchSeconds + kLongestStretchDelay, rate),
                                         kLongestStretchDelay, rate);
        if (match.correlation >= kLeastCorrelation) found.push_back(match.delaySeconds);
    }
    if (found.size() * 2 <= stretches) found.clear();
    return found;
}

Match matchWaveform(SampleSpan sent, SampleSpan heard, double maxDelaySeconds, int rate) {
    const size_t rough = samplesIn(matchEnvelope(sent, heard, maxDelaySeconds, rate).delaySeconds, rate);
    const size_t margin = samplesIn(0.005, rate);
    return bestLag({sent.begin(), sent.end()}, {heard.begin(), heard.end()}, rough - std::min(rough, margin),
                   rough + margin, 1.0 / rate);
}

}  // namespace support
