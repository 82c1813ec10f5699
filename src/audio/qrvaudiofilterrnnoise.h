#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/qrvaudiofilterprotocol.h"

struct DenoiseState;

/// Suppresses background noise in frames of whole 10 ms blocks, and tells how likely they are to hold a voice.
/// It works at 48000 Hz; at any other rate it passes the audio on as if it were all voice.
class QRVAudioFilterRnnoise : public QRVAudioFilterProtocol {
public:
    static constexpr int kMaxLevel = 3;

    explicit QRVAudioFilterRnnoise(int sampleRate);

    int type() override { return NoiseSuppressor; }
    void filterAudio(char* data, int bytes, int reserved) override;
    void filterAudio(char* data, int bytes) override { filterAudio(data, bytes, 0); }

    /// 0 bypasses the filter, and each level up to 3 allows 20 dB more attenuation; others are ignored. Any thread.
    void setLevel(int newLevel);
    /// Of the last block processed.
    float getVadProbability() const { return voiceProbability; }

private:
    void denoiseBlock(char* block);

    std::mutex mutex;
    const std::unique_ptr<DenoiseState, void (*)(DenoiseState*)> state;
    int level = 0;
    std::atomic<float> voiceProbability{1};
};
