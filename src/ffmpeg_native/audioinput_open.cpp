#include <compat/audio.h>
#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>
#include <vuder/log.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ffmpeg_native/audioinput.h"
#include "ffmpeg_native/dshowaudiodevices.h"
#include "ffmpeg_native/precisetickedtask.h"

using namespace std::chrono_literals;

namespace {

constexpr size_t kLongestUrl = 1023;
constexpr int64_t kOpenTimeoutNs = 1500 * kNsPerMs;

constexpr auto kFirstRetryDelay = 50ms;
constexpr auto kRetryDelay = 250ms;
constexpr int64_t kRetryWindowNs = 3000 * kNsPerMs;
constexpr int kCertainAttempts = 3;
constexpr int kMostAttempts = 9;

constexpr int64_t kProbeBytes = 102400;
constexpr int64_t kProbeDurationUs = 5000;

const char* orEmpty(const char* text) {
    return text ? text : "";
}

/// The name to open, and the one by which DirectShow's list is searched if that fails.
struct MicrophoneNames {
    std::string exact;
    std::string friendly;
};

MicrophoneNames namesOfSelectedMicrophone() {
    const auto selected = NativeMicrophoneManager::getInstance()->getSelectedDevice(false);
    const QRVDeviceId device = selected ? selected->deviceId : QRVDeviceId{};
    QRV_TRACE("found device name as %s", device.utf8Name.c_str());
    return {compat::microphoneInputName(device.id, device.utf8Name), device.utf8Name};
}

void traceRetry(const std::string& url, int attempt, int result) {
    if (attempt == 2)
        QRV_TRACE("open %s again return:%d\n", url.c_str(), result);
    else if (attempt == 3)
        QRV_TRACE("open %s third time return:%d\n", url.c_str(), result);
    else
        QRV_TRACE("open %s %dth time return:%d\n", url.c_str(), attempt, result);
}

void traceFormats(const AVFormatContext& context) {
    const AVInputFormat& input = *context.iformat;
    QRV_TRACE("input format:%s,%s,%s,%d\n", input.name, orEmpty(input.long_name), orEmpty(input.mime_type),
              context.audio_codec_id);
    if (const AVOutputFormat* output = context.oformat)
        QRV_TRACE("output format:%s,%s,%s,%d\n", output->name, orEmpty(output->long_name), orEmpty(output->mime_type),
                  output->audio_codec);
    QRV_TRACE("audio codec:%p, video codec:%p\n", static_cast<const void*>(context.audio_codec),
              static_cast<const void*>(context.video_codec));
}

}  // namespace

std::unique_ptr<AudioInput> AudioInput::open(int rate, const std::string& name) {
    std::unique_ptr<AudioInput> input(new AudioInput(rate));
    if (!input->find_input_audio_device_win(name)) return nullptr;
    input->pause();
    return input;
}

bool AudioInput::find_input_audio_device_win(const std::string& name) {
    QRV_TRACE("begin find_input_audio_device_win\n");
    const MicrophoneNames names = name.empty() ? namesOfSelectedMicrophone() : MicrophoneNames{name, name};
    std::string url = "audio=" + names.exact;
    if (url.size() > kLongestUrl) return false;

    int result = attemptOpen(url);
    QRV_TRACE("open_mic_device %s return:%d\n", url.c_str(), result);
    if (result == AVERROR(EIO)) {
        // Where the endpoint has a name of its own, a friendly name could only lead to another microphone.
        const std::string listed = dshow_device_name(names.friendly);
        if (names.exact == names.friendly) url = "audio=" + listed;
        if (url.size() > kLongestUrl) return false;
        result = retryOpen(url);
    }
    if (result == 0) return init_after_found_input_audio();
    QRV_TRACE("fail reson : %s", ffmpegErrorText(result).c_str());
    return false;
}

int AudioInput::attemptOpen(const std::string& url) {
    QRV_TRACE("find input format dshow\n");
    const AVInputFormat* inputFormat = compat::microphoneInputFormat();
    QRV_TRACE("found input format dshow\n");

    AVFormatContext* context = avformat_alloc_context();
    if (!context) return AVERROR(ENOMEM);
    context->flags |= AVFMT_FLAG_NONBLOCK;
    context->interrupt_callback = {interruptOnTimeout, this};

    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "audio_buffer_size", kPacketMs, 0);
    deadline_ = now_ns() + kOpenTimeoutNs;
    const int result = avformat_open_input(&context, url.c_str(), inputFormat, &options);
    av_dict_free(&options);
    format_.reset(context);
    return result;
}

/// A device that another program has just let go of, or that was just plugged in, needs a moment.
int AudioInput::retryOpen(const std::string& url) {
    const int64_t end = now_ns() + kRetryWindowNs;
    int result = AVERROR(EIO);
    for (int attempt = 2; attempt <= kMostAttempts && result != 0; ++attempt) {
        if (attempt > kCertainAttempts && now_ns() >= end) break;
        std::this_thread::sleep_for(attempt == 2 ? kFirstRetryDelay : kRetryDelay);
        result = attemptOpen(url);
        traceRetry(url, attempt, result);
    }
    return result;
}

int AudioInput::interruptOnTimeout(void* input) {
    const auto& deadline = static_cast<AudioInput*>(input)->deadline_;
    if (!deadline || now_ns() <= *deadline) return 0;
    std::printf("ffmpeg open device timeout!\n");
    return 1;
}

bool AudioInput::init_after_found_input_audio() {
    traceFormats(*format_);
    if (!probe()) return false;

    const int streamCount = static_cast<int>(format_->nb_streams);
    while (streamIndex_ < streamCount && stream().codecpar->codec_type != AVMEDIA_TYPE_AUDIO) ++streamIndex_;
    if (streamIndex_ == streamCount || stream().codecpar->sample_rate <= 0) {
        QRV_ERROR("cannot find audio stream in input. %d\n", streamCount);
        return false;
    }
    return create_input_decoder() && createResampler();
}

bool AudioInput::probe() {
    QRV_TRACE("in  avformat_find_stream_info.\n");
    format_->probesize = kProbeBytes;
    format_->max_analyze_duration = kProbeDurationUs;
    deadline_ = now_ns() + kOpenTimeoutNs;
    const int result = avformat_find_stream_info(format_.get(), nullptr);
    deadline_.reset();
    if (result < 0) {
        QRV_ERROR("Couldn't find stream information.\n");
        return false;
    }
    QRV_TRACE("out avformat_find_stream_info.\n");
    av_dump_format(format_.get(), 0, "", 0);
    return true;
}

bool AudioInput::create_input_decoder() {
    const AVCodecParameters* parameters = stream().codecpar;
    QRV_TRACE("creating audio input by stream : %p idx: %d. codecpar:%p", static_cast<const void*>(&stream()),
              streamIndex_, static_cast<const void*>(parameters));
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        QRV_WARN("Codec not found for:%d\n", parameters->codec_id);
        return false;
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!decoder_ || !packet_ || !frame_) {
        QRV_WARN("Could not allocate audio codec context\n");
        return false;
    }
    QRV_TRACE("created audio input decoder:%d, name:%s,%s.%d. avclass:%s\n", parameters->codec_id, codec->name,
              orEmpty(codec->long_name), codec->id, codec->priv_class ? codec->priv_class->class_name : "");

    if (const int result = avcodec_parameters_to_context(decoder_.get(), parameters); result < 0) {
        QRV_WARN("avcodec_parameters_to_context error:%d \n", result);
        return false;
    }
    if (avcodec_open2(decoder_.get(), codec, nullptr) >= 0) return true;
    std::printf("Could not open codec.\n");
    return false;
}

bool AudioInput::createResampler() {
    const PcmFormat device{decoder_->sample_rate, decoder_->ch_layout.nb_channels, decoder_->sample_fmt};
    const PcmFormat engine{rate_};
    if (device == engine) {
        QRV_TRACE("Needn't input swr for audio input: sr: %d, channel: %d, fmt:%d", device.rate, device.channels,
                  device.sampleFormat);
        return true;
    }

    resampler_.reset(swr_alloc());
    if (!resampler_) {
        QRV_ERROR("Could not allocate resampler context\n");
        return false;
    }
    QRV_TRACE("create input swr for audio input sr : %d, channel:%d, fmt %d to we needed: sr: %d, channel:%d ,fmt:%d",
              device.rate, device.channels, device.sampleFormat, engine.rate, engine.channels, engine.sampleFormat);
    if (configureResampler(resampler_, device, engine)) return true;
    std::printf("Failed to initialize the resampling context\n");
    return false;
}
