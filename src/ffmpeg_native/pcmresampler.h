#pragma once

#include "utils/ffmpeghandles.h"

/// Interleaved or planar PCM in the default layout of its channel count.
struct PcmFormat {
    int rate = 0;
    int channels = 1;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;

    bool operator==(const PcmFormat&) const = default;
};

/// Sets an allocated resampler up afresh. False when FFmpeg cannot make that conversion.
bool configureResampler(FFmpegPtr<SwrContext>& resampler, const PcmFormat& from, const PcmFormat& to);

/// The most samples that converting `inputSamples` more can give.
int64_t resampledCount(SwrContext& resampler, int64_t inputSamples, int inputRate, int outputRate);
