#pragma once

#include <ravor/export.h>

#include <atomic>

/// Turns blocks of 16-bit PCM into a level from 0 to 9 for the host's meter. One thread at a time feeds it.
class RAVOR_API QRVAudioDeviceVolumeDelegate {
public:
    virtual ~QRVAudioDeviceVolumeDelegate() = default;

    /// Called on the feeding thread, a real-time one.
    virtual void onAudioDeviceVolume(int level) = 0;

    /// Starts afresh, with `interval` blocks between two reports. It is 10 at first: a report on every 11th block.
    void init(int interval);
    /// The same from a report period and a block duration.
    void init(int period, int blockDuration);

    /// The running peak sample magnitude, 0 to 32768. It falls to a quarter at each report. Any thread may ask.
    int getVolume();

    /// Feeds one block of 16-bit PCM, and reports through `onAudioDeviceVolume` as often as `init` says.
    void setAudioFrameVolume(const char* pcm, int bytes);

private:
    int frameCount_ = 0;
    std::atomic<int> peak_{0};
    int reportInterval_ = 10;
};
