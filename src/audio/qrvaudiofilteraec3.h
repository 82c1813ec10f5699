#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/qrvaudiofilterprotocol.h"
#include "audio/qrvpcmdump.h"
#include "audio/qrvringbuffer.h"

struct LM3AState;

/// Takes the echo of what the speaker plays out of the microphone's audio, in frames of whole 10 ms blocks.
/// The capture thread filters, the playback thread supplies the reference, and any thread may change the gain.
class QRVAudioFilterAEC3 : public QRVAudioFilterProtocol {
public:
    explicit QRVAudioFilterAEC3(int sampleRate);

    int type() override { return EchoCanceller; }
    void filterAudio(char* data, int bytes, int reserved) override;
    void filterAudio(char* data, int bytes) override { filterAudio(data, bytes, 0); }

    /// Audio on its way to the speaker. Up to 800 ms wait for the microphone; beyond that the oldest is dropped.
    void putReferenceAudio(const char* data, int bytes);

    /// Starts a new canceller, which has to learn the echo again and has no fixed gain.
    void enableAgc(bool on);
    /// In dB.
    void setFixGain(float gain);

    /// The reference, and the microphone's audio before and after cancelling. The engine opens them.
    QRVPcmDump farEndDump;
    QRVPcmDump nearEndDump;
    QRVPcmDump outputDump;

private:
    using EchoState = std::unique_ptr<LM3AState, void (*)(LM3AState*)>;

    EchoState makeEchoState(bool withAgc) const;
    void cancelBlock(char* block);
    void takeReference(int bytes);
    void makeRoomForReference(int bytes);
    void countOverflow();

    std::mutex stateLock;
    EchoState echoState;

    /// One block each, for the capture thread.
    std::vector<int16_t> nearEnd;
    std::vector<int16_t> farEnd;
    std::vector<int16_t> output;

    std::recursive_mutex referenceLock;
    QRVRingBuffer referenceRing;
    int overflowCount = 0;
    int64_t overflowWindowStart = 0;
};
