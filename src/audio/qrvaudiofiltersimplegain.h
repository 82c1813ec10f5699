#pragma once

#include "audio/pcm.h"
#include "audio/qrvaudiofilterprotocol.h"

/// A fixed attenuator: level -1 takes a quarter off each sample, and any other level leaves the audio alone.
class QRVAudioFilterSimpleGain : public QRVAudioFilterProtocol {
public:
    using QRVAudioFilterProtocol::QRVAudioFilterProtocol;

    int type() override { return SimpleGain; }
    void filterAudio(char*, int, int) override {}
    void filterAudio(char* data, int bytes) override {
        if (level != -1) return;
        for (int i = 0; i < bytes / pcm::kSampleBytes; ++i) {
            const int sample = pcm::sampleAt(data, i);
            pcm::setSample(data, i, static_cast<int16_t>(sample - sample / 4));
        }
    }

    int level = 0;
};
