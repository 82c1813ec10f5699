/*
 * Runs the filters of the sending side on synthetic speech, tones and noise, and judges them by
 * levels in decibels, not by exact samples. The helpers cut audio into the frames a filter expects
 * and return a filtered copy, so that the input remains as the yardstick. Most checks begin some
 * seconds in, after the filter has had time to adapt. A filter keeps its state from call to call,
 * so the order of calls within a test matters.
 */
#include <gtest/gtest.h>
#include <vuder/clock.h>

#include "audio/qrvaudiofilteraec3.h"
#include "audio/qrvaudiofilterrnnoise.h"
#include "audio/qrvaudiofiltersimplegain.h"
#include "audio/voiceactivity.h"
#include "support/logcapture.h"
#include "support/speech.h"

namespace {

using namespace support;

constexpr int kBlock = 480;
constexpr int kBlockBytes = 2 * kBlock;

char* bytesAt(Samples& audio, size_t sample = 0) {
    return reinterpret_cast<char*>(&audio[sample]);
}

// Takes the audio by value and filters the copy. A remainder shorter than 480 samples is returned
// as it came.
Samples filtered(QRVAudioFilterProtocol& filter, Samples audio) {
    for (size_t at = 0; at + kBlock <= audio.size(); at += kBlock) filter.filterAudio(bytesAt(audio, at), kBlockBytes);
    return audio;
}

/// In frames of 20 ms.
Samples cancelled(Samples microphone, Samples speaker, int rate = kSampleRate) {
    QRVAudioFilterAEC3 filter(rate);
    const int frame = rate / 50;
    for (size_t at = 0; at + frame <= microphone.size(); at += frame) {
        // The reference goes in before the microphone frame of the same moment, so the canceller
        // knows what was played when it looks for the echo. The speaker audio must be at least as
        // long as the microphone's, as both are read at the same place.
        filter.putReferenceAudio(bytesAt(speaker, at), 2 * frame);
        filter.filterAudio(bytesAt(microphone, at), 2 * frame);
    }
    return microphone;
}

/// The direct sound, one reflection and the microphone's hiss.
Samples echoOf(const Samples& played, int delayMs, int rate = kSampleRate) {
    const Samples direct = delayed(played, samplesIn(delayMs / 1000.0, rate));
    // The reflection comes 15 ms after the direct sound, at 0.15 of the played level against 0.5.
    return mixed(mixed(scaled(direct, 0.5), scaled(delayed(direct, samplesIn(0.015, rate)), 0.15)),
                 noise(static_cast<double>(played.size()) / rate, 5, rate));
}

// Positive when the audio became quieter, negative when it became louder. The end of 1e6 seconds
// stands for the end of the audio.
double lossDb(SampleSpan before, SampleSpan after, double fromSeconds, int rate = kSampleRate) {
    return levelDb(slice(before, fromSeconds, 1e6, rate)) - levelDb(slice(after, fromSeconds, 1e6, rate));
}

TEST(EchoCancellerTest, RemovesTheEchoAtAnyDelayWithinFiveSeconds) {
    const Samples played = speech(8);
    for (const int delayMs : {20, 75, 150, 250, 500}) {
        const Samples echo = echoOf(played, delayMs);
        EXPECT_GE(lossDb(echo, cancelled(echo, played), 5), 40) << delayMs << " ms";
    }

    const Samples wideband = speech(8, Voice::First, 16000);
    const Samples echo = echoOf(wideband, 100, 16000);
    EXPECT_GE(lossDb(echo, cancelled(echo, wideband, 16000), 5, 16000), 40);
}

TEST(EchoCancellerTest, RecoversWhenTheDelayJumps) {
    const Samples played = speech(16);
    for (const auto& [beforeMs, afterMs] : {std::pair{40, 240}, std::pair{240, 40}}) {
        Samples echo = echoOf(played, afterMs);
        // The first 7 seconds carry the old delay and the rest the new one. Measuring from 13
        // seconds leaves the canceller 6 to find the new delay.
        std::ranges::copy(slice(echoOf(played, beforeMs), 0, 7), echo.begin());
        EXPECT_GE(lossDb(echo, cancelled(echo, played), 13), 40) << beforeMs << " to " << afterMs << " ms";
    }
}

TEST(EchoCancellerTest, NearSpeechPassesAloneAndThroughTheEcho) {
    const Samples spoken = speech(10, Voice::Second);
    // This filter never gets a reference, so it has no echo to remove and must leave the level
    // within 1 dB.
    QRVAudioFilterAEC3 filter(kSampleRate);
    const Samples sent = filtered(filter, spoken);
    EXPECT_NEAR(lossDb(spoken, sent, 0), 0, 1);
    EXPECT_GT(matchEnvelope(spoken, sent).correlation, 0.95);

    // Both talk at once: the near voice is damped, but not cut off.
    const Samples played = speech(10);
    const Samples both = cancelled(mixed(echoOf(played, 150), scaled(spoken, 0.5)), played);
    EXPECT_LT(lossDb(scaled(spoken, 0.5), both, 5), 12);
    EXPECT_GT(matchEnvelope(slice(spoken, 5), slice(both, 5), 0.1).correlation, 0.6);
}

TEST(EchoCancellerTest, GainControlSwitchesOnAndOffAndTheFixedGainIsInDecibels) {
    const Samples quiet = scaled(speech(5), 0.1);
    QRVAudioFilterAEC3 filter(kSampleRate);
    // The same filter handles all three settings in turn, so switching the gain control off has to
    // undo what it had built up.
    const auto gainDb = [&] { return -lossDb(quiet, filtered(filter, quiet), 2); };

    filter.enableAgc(true);
    EXPECT_GT(gainDb(), 6);
    filter.enableAgc(false);
    EXPECT_NEAR(gainDb(), 0, 1);
    filter.setFixGain(12);
    EXPECT_NEAR(gainDb(), 12, 1);
}

TEST(EchoCancellerTest, ReferenceThatKeepsOverflowingIsCutBackToOneBlock) {
    // With the clock standing still, all overflows count as close together.
    QRVClock::setWallSource([] { return int64_t{1'000'000}; });
    const LogCapture log;
    QRVAudioFilterAEC3 filter(kSampleRate);
    Samples block(kBlock);
    // 79 blocks of 960 bytes make 75840, so the 80th finds the buffer full. Taking out 1920 makes
    // room for two blocks, and it is full again at every second put. The final cut of 74880 leaves
    // 960, one block.
    for (int i = 0; i < 100; ++i) filter.putReferenceAudio(bytesAt(block), kBlockBytes);
    // The source is shared by the whole process, so it is put back for the tests that follow.
    QRVClock::setWallSource(nullptr);

    EXPECT_EQ(log.count("full:75840, put:960. pick 1920 first."), 5);
    EXPECT_EQ(log.count("Too many full in short time, pick 74880 first."), 1);
}

TEST(NoiseSuppressorTest, RemovesSteadyNoiseAndKeepsSpeech) {
    Samples spoken = delayed(speech(4), samplesIn(1));
    // The resize adds zeros, so after 5 seconds the noisy signal holds noise alone.
    spoken.resize(samplesIn(8));
    const Samples noisy = mixed(spoken, noise(8, 200));

    // Level 1 has to take off at least 15 dB, and each higher level at least as much as the one
    // before.
    double weakerLevelsLoss = 15;
    for (const int level : {1, 2, 3}) {
        QRVAudioFilterRnnoise filter(kSampleRate);
        filter.setLevel(level);
        const Samples sent = filtered(filter, noisy);
        EXPECT_LT(lossDb(spoken, sent, 1), 2) << level;
        EXPECT_GE(lossDb(noisy, sent, 5), weakerLevelsLoss) << level;
        weakerLevelsLoss = lossDb(noisy, sent, 5);
    }
}

TEST(NoiseSuppressorTest, VoiceActivityLastsThroughSpeechAndEndsOnNoiseOrSilence) {
    Samples spoken = speech(4);
    spoken.resize(samplesIn(10));
    for (const double noiseRms : {0, 30, 500}) {
        Samples audio = mixed(spoken, noise(10, noiseRms + 0.01));
        QRVAudioFilterRnnoise filter(kSampleRate);
        VoiceActivity voice;
        std::vector<double> changes;
        for (size_t at = 0; at < audio.size(); at += kBlock) {
            filter.filterAudio(bytesAt(audio, at), kBlockBytes);
            if (voice.update(filter.getVadProbability(), 2)) changes.push_back(static_cast<double>(at) / kSampleRate);
        }
        // Just one start and one end are allowed: a flicker in a pause would add more. The end
        // comes about 2.8 seconds after the 4 seconds of speech. The assertion also guards the two
        // indexes below.
        ASSERT_EQ(changes.size(), 2) << noiseRms;
        EXPECT_LT(changes[0], 0.3);
        EXPECT_NEAR(changes[1], 6.8, 0.5);
    }
}

TEST(NoiseSuppressorTest, LevelZeroAndOtherRatesPassEverythingAsVoice) {
    const Samples hiss = noise(2, 300);
    QRVAudioFilterRnnoise bypassed(kSampleRate);
    // Filtering first leaves the suppressor with a voice probability from real work, which level 0
    // must then override. The invalid level 4 must not switch it on again.
    filtered(bypassed, hiss);
    bypassed.setLevel(0);
    bypassed.setLevel(4);
    QRVAudioFilterRnnoise wideband(16000);

    for (QRVAudioFilterRnnoise* filter : {&bypassed, &wideband}) {
        EXPECT_TRUE(filtered(*filter, hiss) == hiss);
        EXPECT_EQ(filter->getVadProbability(), 1);
    }
}

TEST(SendFilterTest, FrameShorterThanABlockPassesUntouched) {
    QRVAudioFilterAEC3 canceller(kSampleRate);
    QRVAudioFilterRnnoise suppressor(kSampleRate);
    // 5 ms are 240 samples, half of the block that both filters work on.
    Samples frame = tone(0.005, 400);
    canceller.filterAudio(bytesAt(frame), kBlockBytes / 2);
    suppressor.filterAudio(bytesAt(frame), kBlockBytes / 2);
    EXPECT_EQ(frame, tone(0.005, 400));
    EXPECT_EQ(suppressor.getVadProbability(), 1);
}

TEST(SendFilterTest, SimpleGainTakesOffAQuarter) {
    QRVAudioFilterSimpleGain filter(kSampleRate);
    Samples audio{7, -7, 32767, -32768};
    filter.filterAudio(bytesAt(audio), 8);
    // A level of -1 switches the gain off, so the second pass changes nothing. In the first, a
    // quarter is rounded towards zero before it is taken off: 7 loses 1 and gives 6, and 32767
    // loses 8191 and gives 24576.
    filter.level = -1;
    filter.filterAudio(bytesAt(audio), 8);
    EXPECT_EQ(audio, (Samples{6, -6, 24576, -24576}));
}

}  // namespace
