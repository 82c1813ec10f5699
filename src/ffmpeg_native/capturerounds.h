#pragma once

#include <functional>
#include <optional>

#include "ffmpeg_native/audioflow.h"
#include "ffmpeg_native/audioinput.h"

/// What the "input" task does in each round, from one start of the device to its stop: read a packet, make up for
/// what was lost before it, and hand both on.
class CaptureRounds {
public:
    struct Hooks {
        std::function<bool()> isStarted;
        /// See `AudioInput::read`.
        std::function<std::optional<CapturedAudio>(bool overdue)> read;
        std::function<void(PcmBlock)> deliver;
    };

    CaptureRounds(int rate, AudioFlow& flow, Hooks hooks) : rate_(rate), flow_(flow), hooks_(std::move(hooks)) {}

    /// One round. It waits up to 30 ms for a packet.
    void input_task();

private:
    /// Samples are counted against the clock over a few seconds, so that the sound card's drift does not add up.
    struct Period {
        int64_t startMs = 0;
        int samples = 0;
        int fakeSamples = 0;
    };

    bool readOnce(int waitedMs);
    void fillGapBefore(const CapturedAudio& captured, int64_t nowMs);
    void endPeriodIfDue(int64_t nowMs);

    const int rate_;
    AudioFlow& flow_;
    const Hooks hooks_;
    Period period_;
    int skippedReads_ = 0;
    int64_t lastPts_ = 0;
};
