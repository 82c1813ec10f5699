#pragma once

// A loaded system drops captured sound. Filler keeps the engine's capture stream as long as real time, which the echo
// canceller and the far end's jitter buffer both count on.

#include <cstdint>
#include <string>

#include "ffmpeg_native/audioflow.h"

/// Three measures of how much sound is missing; each can be wrong on its own.
struct CaptureShortfall {
    int rate;
    int64_t gapUs;     ///< By the device's timestamps.
    int sampleDiff;    ///< By the clock, in samples.
    int64_t sizeDiff;  ///< By what has been played, in bytes.
    int skippedReads;  ///< Rounds that got nothing and have not been made up for.

    int gapMs() const { return static_cast<int>(gapUs / 1000); }
    int sampleDiffMs() const { return static_cast<int>(int64_t{sampleDiff} * 1000 / rate); }
    int sizeDiffMs() const { return static_cast<int>(sizeDiff / pcmBytesPerMs(rate)); }

    /// For the log.
    std::string text() const;
};

/// 0 when nothing is to be inserted.
int fillerLengthMs(const CaptureShortfall& shortfall);

/// The filler that goes before `block`: silence for a short gap, else ending in as much of the block as fits.
PcmBlock makeFiller(int lengthMs, int rate, const PcmBlock& block);
