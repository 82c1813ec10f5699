#pragma once

#include <atomic>
#include <memory>

struct OpusDecoder;
struct OpusEncoder;

/// One Opus encoder and one decoder for mono 16-bit PCM, each made when it is first needed.
/// One thread codes with it; the quality, the expected loss and `getFrameMs` are for any thread.
class QRVOpus {
    struct Key {};

public:
    /// Null when neither the rate (16000 or 48000) nor the frame length is a usual one.
    static std::shared_ptr<QRVOpus> initWithSampleRate(int sampleRate, int frameMs);
    QRVOpus(Key, int sampleRate) : sampleRate(sampleRate) {}

    /// 5, 10, 20 or 40; returns 0 for any other. It may change from one frame to the next.
    int setFrameMs(int ms);
    int getFrameMs() const { return frameMs; }
    /// In samples.
    int getDecodeFrameSize() const { return decodeFrameSize; }
    int getEncodeFrameSize() const { return encodeFrameSize; }

    // These three return 0 when libopus cannot make the coder, and otherwise its count or its negative error.

    /// `out` has room for `getEncodeFrameSize` bytes. Counts bytes.
    int encode(const short* pcm, unsigned char* out, int frameSize);
    /// `pcm` has room for `getDecodeFrameSize` samples. Without data it conceals one lost frame. Counts samples.
    int decode(const unsigned char* data, short* pcm, int length);
    /// Rebuilds the frame before `data` from the redundancy in it.
    int decodeWithFEC(const unsigned char* data, short* pcm, int length);

    /// The step from 0 to 10 that sets the bit rate. Returns the step now in force.
    int setQuality(int step);
    int getQuality() const { return quality; }
    /// The bit rate that the encoder codes at, as libopus holds it; 0 before the first frame. For the coding thread.
    int getEncoderBitRate() const;
    /// The loss, from 0 to 25 percent, that the encoder's redundancy prepares for.
    int setPacketLossPerc(int percent);
    int getPacketLossPerc() const { return packetLossPerc; }

    /// Tuned for voice rather than music. Read when the encoder is made.
    bool voipMode = true;

private:
    struct Destroy {
        void operator()(OpusEncoder* state) const;
        void operator()(OpusDecoder* state) const;
    };

    bool createEncoder();
    bool createDecoder();
    int decodeFrame(const unsigned char* data, short* pcm, int length, bool fromRedundancy);

    static constexpr int channels = 1;

    int decodeFrameSize = 0;
    int encodeFrameSize = 0;
    std::unique_ptr<OpusEncoder, Destroy> encoder;
    std::unique_ptr<OpusDecoder, Destroy> decoder;
    std::atomic<int> quality{3};
    const int sampleRate;
    std::atomic<int> frameMs{0};
    std::atomic<int> packetLossPerc{10};
    std::atomic<bool> settingsChanged{true};
};
