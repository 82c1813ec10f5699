/*
 * Sets up libswresample for one PCM conversion and bounds the size of its output.
 * configureResampler has to succeed before resampledCount is called, which reads the resampler's
 * delay.
 */
#include "ffmpeg_native/pcmresampler.h"

bool configureResampler(FFmpegPtr<SwrContext>& resampler, const PcmFormat& from, const PcmFormat& to) {
    AVChannelLayout fromLayout{};
    AVChannelLayout toLayout{};
    av_channel_layout_default(&fromLayout, from.channels);
    av_channel_layout_default(&toLayout, to.channels);

    SwrContext* context = resampler.release();  // FFmpeg frees it when it refuses an option.
    const int result = swr_alloc_set_opts2(&context, &toLayout, to.sampleFormat, to.rate, &fromLayout,
                                           from.sampleFormat, from.rate, 0, nullptr);
    resampler.reset(context);
    return result >= 0 && swr_init(context) >= 0;
}

// Counts the samples still held back and rounds up: 10 held plus 441 new ones from 44100 to 48000
// Hz make 490.9, so 491.
int64_t resampledCount(SwrContext& resampler, int64_t inputSamples, int inputRate, int outputRate) {
    return av_rescale_rnd(swr_get_delay(&resampler, inputRate) + inputSamples, outputRate, inputRate, AV_ROUND_UP);
}
