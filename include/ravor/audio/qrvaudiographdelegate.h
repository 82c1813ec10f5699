#pragma once

#include <ravor/export.h>
#include <vuder/buffer.h>

/// One block of 16-bit signed PCM. The bytes belong to the device and are valid only during the callback.
struct LMAudioBuffer {
    int channels = 1;
    int reserved = 0;
    shared_const_buffer data;
};

/// The client of an `LMAudioDevice`. It is called on the device's real-time threads, so it should return quickly.
class RAVOR_API QRVAudioGraphDelegate {
public:
    /// One block from the microphone, or silence when none is open. Calls never overlap.
    virtual void onNewAudioRecordingData(LMAudioBuffer& buffer) = 0;

    /// Writes the next block for the speaker into `buffer.data.mutableData()` and returns the number of bytes
    /// written; the rest is played as silence. Calls never overlap, but run beside the recording ones.
    virtual unsigned onRequestAudioPlaybackData(LMAudioBuffer& buffer) = 0;

    /// The timing between speaker and microphone has changed, so whatever depends on it must start afresh.
    /// Called on the thread that restarts the device, or on the playback thread.
    virtual void onAudioDeviceRestart() = 0;

    virtual ~QRVAudioGraphDelegate() = default;
};
