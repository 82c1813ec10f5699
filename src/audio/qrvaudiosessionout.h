#pragma once

#include <ravor/audio/qrvaudiodelegates.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/pcm.h"
#include "audio/qrvringbuffer.h"
#include "audio/voiceactivity.h"

class LMAudioCodecMetrix;
class QRVAudioFilterProtocol;
class QRVCallQuality;
class QRVOpus;
struct LMAudioBuffer;

/// The send side of one call: cuts the captured PCM into frames, and filters, measures, encodes and numbers each.
/// The capture thread feeds it; everything else is for any thread.
class QRVAudioSessionOut {
public:
    using Filter = std::shared_ptr<QRVAudioFilterProtocol>;

    /// Null for a sample rate that is too low to work with.
    static std::shared_ptr<QRVAudioSessionOut> init(int sampleRate, int frameMs);
    /// Reports the sent bit rate.
    ~QRVAudioSessionOut();

    /// Sends every complete frame of the length that `context` names; the rest waits for the next block.
    void processNewAudioCaptureData(LMAudioBuffer buffer, std::shared_ptr<QRVAudioFrameContext> context);

    /// Filters run in the order in which they were added, and are told apart by identity.
    void addFilter(Filter filter);
    void removeFilter(const Filter& filter);
    int hasFilter(const Filter& filter) const;

    void setAudioQuality(int step);
    int getAudioQuality() const;
    /// A change starts a new encoder, at its initial quality.
    void setMusicMode(bool music);
    bool isMusicMode() const;
    /// Of the last packet; the first has 1.
    short getCurrentSeqid() const { return static_cast<short>(seqid); }

    /// Set before the first block. The collector may be null.
    std::shared_ptr<QRVAudioSessionOutDelegate> delegate;
    std::shared_ptr<QRVCallQuality> callQuality;

    QRVGuarded<std::shared_ptr<QRVAudioRecorderDelegate>> recorderDelegate;
    /// Packets keep flowing, with silence in them.
    std::atomic<bool> muted{false};
    /// Without a voice, a frame is held back unless the last packet is at least `silenceGap` milliseconds old.
    std::atomic<bool> silenceSuppression{false};
    std::atomic<float> silenceGap{0};

protected:
    explicit QRVAudioSessionOut(const int& sampleRate);

private:
    char* frameData() { return reinterpret_cast<char*>(frame.data()); }
    int frameSamples() const { return static_cast<int>(frame.size()); }
    int frameBytes() const { return frameSamples() * pcm::kSampleBytes; }

    void processFrame(QRVOpus& encoder, const std::shared_ptr<QRVAudioFrameContext>& context);
    /// Returns the frame's voice probability.
    float runFilters();
    void trackVoice(float probability, int frameWeight);
    bool isHeldBack() const;
    void encodeAndSend(QRVOpus& encoder, const std::shared_ptr<QRVAudioFrameContext>& context);

    const int sampleRate;
    const std::shared_ptr<LMAudioCodecMetrix> metrics;
    QRVGuarded<std::shared_ptr<QRVOpus>> codec;
    std::atomic<uint16_t> seqid{0};

    mutable std::recursive_mutex filterLock;
    std::vector<Filter> filters;

    // The capture thread's own.
    QRVRingBuffer ring;
    std::vector<int16_t> frame;
    std::vector<uint8_t> packet;
    pcm::LevelMeter ownLevel;
    VoiceActivity voice;
    int64_t sentMs = 0;
    int64_t lastSendTime = 0;
};
