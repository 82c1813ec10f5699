/*
 * Converts PCM between sample rates and channel counts with FFmpeg's resampler, for an external
 * audio stream. The caller provides for space with make_sure_buffer_size() and sets the formats
 * with init_resample(); each resample() then overwrites the one shared buffer from its start, to
 * be read through getBufferPtr(). A failed conversion clears inited_, and resample() yields 0
 * bytes until init_resample() succeeds again. After close() it yields nothing more, since valid_
 * is not set again.
 */
#include <ravor/ffmpeg_native/ffmpegexternalaudiostream.h>
#include <vuder/log.h>

#include <algorithm>
#include <atomic>

#include "ffmpeg_native/pcmresampler.h"

namespace {

class FFMpegExternalAudioStream final : public LMExternalAudioStreamImpl {
public:
    using LMExternalAudioStreamImpl::LMExternalAudioStreamImpl;

    // Growing discards the old contents and invalidates pointers from getBufferPtr(). A smaller
    // request keeps the larger buffer.
    void make_sure_buffer_size(unsigned bytes) override {
        if (bytes <= capacity_) return;
        buffer_ = std::make_unique_for_overwrite<char[]>(bytes);
        capacity_ = bytes;
    }

    void init_resample(int outputRate, int outputChannels, int inputRate, int inputChannels) override;
    unsigned resample(unsigned room, const char* input, unsigned inputBytes) override;

    bool resample_inited() override { return inited_; }
    bool setVolume(float /*volume*/) override { return true; }
    const char* getBufferPtr() const override { return buffer_.get(); }
    bool isValid() const override { return valid_; }

    /// Setting the resampler up again drops the samples that it holds.
    void clean() override { inited_ = inited_ && configureResampler(resampler_, input_, output_); }

    void close() override {
        valid_ = false;
        inited_ = false;
        resampler_.reset();
    }

private:
    FFmpegPtr<SwrContext> resampler_;
    PcmFormat input_;
    PcmFormat output_;
    std::atomic<bool> valid_{true};
    bool inited_ = false;
    std::unique_ptr<char[]> buffer_;
    unsigned capacity_ = 0;
};

void FFMpegExternalAudioStream::init_resample(int outputRate, int outputChannels, int inputRate, int inputChannels) {
    // Cleared first, so that a failed allocation does not leave the stream looking ready with its
    // former formats.
    inited_ = false;
    if (!resampler_) resampler_.reset(swr_alloc());
    if (!resampler_) {
        QRV_ERROR("Could not allocate resampler context\n");
        return;
    }
    input_ = {inputRate, inputChannels};
    output_ = {outputRate, outputChannels};
    inited_ = configureResampler(resampler_, input_, output_);
    if (inited_)
        QRV_TRACE("init_resample_ok::%d, %d, %d, %d", inputChannels, outputChannels, inputRate, outputRate);
    else
        QRV_WARN("Failed to initialize the resampling context\n");
}

unsigned FFMpegExternalAudioStream::resample(unsigned room, const char* input, unsigned inputBytes) {
    if (!valid_ || !inited_) return 0;
    const auto inputSamples = static_cast<int>(LMExternalAudioStream::symCntByByteSize(inputBytes, input_.channels));
    if (inputSamples == 0) return 0;  // FFmpeg would take it for the end of the stream.
    // Bounded by capacity_ as well as by the caller's room, so a room larger than the buffer
    // cannot lead to writes past its end.
    const int64_t fitting = LMExternalAudioStream::symCntByByteSize(std::min(room, capacity_), output_.channels);
    const int64_t limit = std::min(fitting, resampledCount(*resampler_, inputSamples, input_.rate, output_.rate));

    auto* destination = reinterpret_cast<uint8_t*>(buffer_.get());
    const auto* source = reinterpret_cast<const uint8_t*>(input);
    // Input whose output does not fit within the limit stays inside the resampler and comes out
    // with later calls.
    const int converted = swr_convert(resampler_.get(), &destination, static_cast<int>(limit), &source, inputSamples);
    inited_ = converted >= 0;
    return inited_ ? LMExternalAudioStream::byteSizeBySymCnt(static_cast<unsigned>(converted), output_.channels) : 0;
}

}  // namespace

void* FFMpegExternalAudioStreamImplFactory(LMExternalAudioStream* stream) {
    // The cast to the base comes before the pointer turns into void*, so the receiver must cast it
    // back to exactly that base. It also takes over ownership.
    return static_cast<LMExternalAudioStreamImpl*>(new FFMpegExternalAudioStream(stream));
}
