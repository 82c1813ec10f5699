#pragma once

/// One stage of the send path, which changes mono 16-bit PCM in place on the capture thread.
class QRVAudioFilterProtocol {
public:
    enum Type { NoiseSuppressor = 1, EchoCanceller = 4, SimpleGain = 5 };

    explicit QRVAudioFilterProtocol(int sampleRate) : sampleRate(sampleRate) {}
    virtual ~QRVAudioFilterProtocol() = default;

    /// A `Type`.
    virtual int type() = 0;
    virtual void filterAudio(char* data, int bytes, int reserved) = 0;
    virtual void filterAudio(char* data, int bytes) = 0;
    virtual int samplesPer10ms() { return sampleRate / 100; }

protected:
    const int sampleRate;
};
