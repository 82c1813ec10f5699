#pragma once

#include <ravor/audio/qrvaudiodelegates.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/pcm.h"
#include "audio/qrvjitterbuffer.h"
#include "audio/qrvringbuffer.h"

class LMAudioCodecMetrix;
class QRVOpus;

/// Marks the ids of a service's robots, which are no human voices.
constexpr std::string_view kRobotIdMark = "804";

/// The receive side of one sender: packets come in on the transport's thread, and PCM goes out on the playback thread.
/// While the sender is too quiet to be mixed, his packets are consumed at their pace but not decoded.
class QRVAudioSessionIn {
    struct Key {};

public:
    /// Null for a sample rate that is too low to work with. The collector may be null.
    static std::shared_ptr<QRVAudioSessionIn> init(int sampleRate, int frameMs, int64_t from,
                                                   std::shared_ptr<QRVCallQuality> callQuality);
    QRVAudioSessionIn(Key, int sampleRate, std::shared_ptr<QRVOpus> decoder, std::shared_ptr<QRVCallQuality> quality);
    /// Reports the received bit rate.
    ~QRVAudioSessionIn();

    /// Before the first packet. It also decides `robot`.
    void setFrom(int64_t sender);

    void processReceiveAudioData(shared_const_buffer payload, std::shared_ptr<QRVAudioFrameContext> context,
                                 short seqid, int64_t sender);
    /// The next `size` bytes, or an empty buffer when the sender is not in the mix. He enters it with a priority of
    /// `mixThreshold` and stays down to half of that.
    shared_const_buffer requestDataOfSize(int size, int mixThreshold);

    int getAudioFrameMs() const;
    /// 0 unless he is in the mix.
    int getJitterBufferLossRate() const { return robot || !mixing ? 0 : jitterBuffer.lossRate.load(); }
    void setAudioPreferredMode(int mode) { jitterBuffer.setAudioPreferredMode(mode); }
    void setExtraForVideoDelay(int extra) { jitterBuffer.setExtraForVideoDelay(extra); }

    /// Set before the first pull.
    std::shared_ptr<QRVAudioSessionInDelegate> delegate;
    /// Never mixed. Set before the first pull.
    bool robot = false;
    /// The packet that was taken last.
    std::atomic<uint16_t> currentSeqid{0};
    /// How many more times each packet should be sent. The engine keeps it.
    std::atomic<int> repeatFactor{0};
    /// His recent loudness, by the volume levels in his packets.
    std::atomic<int> mixPriority{100};
    std::atomic<bool> mixing{false};

private:
    /// What the steps of one pull share.
    struct Pull {
        /// Loud enough to be mixed, but the jitter buffer is still filling.
        bool heldBack = false;
        int frameWeight = 1;
    };

    /// 40 ms at 48000 Hz, the most that Opus gives for one of our frames.
    static constexpr int kMaxFrameSamples = 1920;

    bool qualifies(int mixThreshold) const;
    Pull beginPull(int ms, int mixThreshold);
    void fill(int size, Pull& pull);
    void produceFrame(Pull& pull);
    void decode(const QRVBufferFrame& frame, int frameWeight);
    void conceal();
    int queueFrame(int samples);
    int queueSilence();
    void reportStutter(int ms, bool weak) const;
    void measureLevel(int size, int frameWeight);

    const int sampleRate;
    int64_t from = 0;
    const std::shared_ptr<QRVCallQuality> callQuality;
    const std::shared_ptr<QRVOpus> decoder;
    const std::shared_ptr<LMAudioCodecMetrix> metrics;
    QRVJitterBuffer jitterBuffer;
    std::atomic<int64_t> inputMs{0};

    // The playback thread's own.
    QRVRingBuffer ring;
    std::array<int16_t, kMaxFrameSamples> pcmFrame{};
    std::vector<char> pulled;
    pcm::LevelMeter playoutLevel;
    int64_t playMs = 0;
    int64_t waitingMs = 0;
    int64_t noMixMs = 0;
};
