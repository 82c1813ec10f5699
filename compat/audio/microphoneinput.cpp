// FFmpeg's own "pulse" input will not do: it blocks, its packets vary in length, and it follows the server to another
// source when its own is unplugged.

#include <compat/audio.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <string_view>

#include "audio/recorder.h"

namespace compat {
namespace {

constexpr std::string_view kUrlPrefix = "audio=";

/// FFmpeg allocates this, zeroed, and sets the options in it.
struct Input {
    // FFmpeg's option code finds the class through the first field, so this has to stay at the
    // top.
    const AVClass* type;
    int packetMs;
    int listDevices;
    int listOptions;
    // Raw because FFmpeg runs no constructor or destructor on this memory: `readHeader` puts the
    // recorder here and `readClose` deletes it.
    Recorder* recorder;
};

Input& inputOf(AVFormatContext* context) {
    return *static_cast<Input*>(context->priv_data);
}

// An id wins over a name, and of several namesakes the first is taken. The result points into
// `microphones` and lives no longer than that list.
const Endpoint* findMicrophone(const EndpointList& microphones, const std::string& idOrName) {
    if (const Endpoint* endpoint = microphones.withId(idOrName)) return endpoint;
    const auto named = std::ranges::find(microphones.endpoints, idOrName, &Endpoint::name);
    return named == microphones.endpoints.end() ? nullptr : &*named;
}

/// A listing ends the open, as it does on Windows.
int list(AVFormatContext* context, std::span<const Endpoint> microphones) {
    for (const auto& [id, name, format] : microphones)
        av_log(context, AV_LOG_INFO, "\"%s\" (%s) ch=%d rate=%u\n", name.c_str(), id.c_str(), format.channels,
               format.rate);
    return AVERROR_EXIT;
}

int addStream(AVFormatContext* context, const pa_sample_spec& format) {
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream) return AVERROR(ENOMEM);
    const auto rate = static_cast<int>(format.rate);
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->format = AV_SAMPLE_FMT_S16;
    stream->codecpar->sample_rate = rate;
    av_channel_layout_default(&stream->codecpar->ch_layout, format.channels);
    // One tick is one sample of each channel, the unit in which `readPacket` counts.
    stream->time_base = {1, rate};
    stream->pts_wrap_bits = 64;
    return 0;
}

int readHeader(AVFormatContext* context) {
    Input& input = inputOf(context);
    const std::string_view url = context->url;
    if (!url.starts_with(kUrlPrefix)) return AVERROR(EINVAL);
    if (url == kUrlPrefix) return AVERROR(ENODEV);

    auto server = SoundServer::connect();
    const auto devices = server ? server->devices() : std::nullopt;
    if (!devices) return AVERROR(ECONNREFUSED);
    if (input.listDevices) return list(context, devices->microphones.endpoints);

    const Endpoint* microphone = findMicrophone(devices->microphones, std::string(url.substr(kUrlPrefix.size())));
    if (!microphone) return AVERROR(EIO);
    if (input.listOptions) return list(context, {microphone, 1});

    // `microphone` points into `devices`, which is a copy, so it stays valid when the server is
    // moved away.
    auto recorder = Recorder::open(std::move(server), *microphone, input.packetMs);
    if (!recorder) return AVERROR(EIO);
    if (const int error = addStream(context, recorder->format())) return error;
    // Let go only after the last step that can fail: until then an early return destroys the
    // recorder, since FFmpeg does not call `readClose` after a failed open.
    input.recorder = recorder.release();
    return 0;
}

int readPacket(AVFormatContext* context, AVPacket* packet) {
    Recorder& recorder = *inputOf(context).recorder;
    PacketQueue& queue = recorder.receive();
    // Packets that came in before the source was lost are still handed out; the error follows when
    // the queue is empty.
    if (queue.packets() == 0) return recorder.alive() ? AVERROR(EAGAIN) : AVERROR(EIO);

    // Allocated before `pop`, so a failure here loses no recorded sound.
    if (const int error = av_new_packet(packet, static_cast<int>(queue.packetBytes()))) return error;
    const int64_t position = queue.pop({packet->data, queue.packetBytes()});
    // For 20 ms of 48000 Hz stereo a packet has 3840 bytes and a frame 4, so the duration is 960
    // and the first two timestamps are 960 and 1920. Packets that the queue dropped leave a gap in
    // the timestamps.
    packet->duration = static_cast<int64_t>(queue.packetBytes() / pa_frame_size(&recorder.format()));
    packet->pts = packet->dts = (position + 1) * packet->duration;  // A timestamp of 0 would count as none.
    return 0;
}

int readPlay(AVFormatContext* context) {
    return inputOf(context).recorder->resume() ? 0 : AVERROR(EIO);
}

int readPause(AVFormatContext* context) {
    return inputOf(context).recorder->pause() ? 0 : AVERROR(EIO);
}

int readClose(AVFormatContext* context) {
    delete inputOf(context).recorder;
    return 0;
}

// The lower bound of 1 rules out a packet of no length, by which the queue would divide. The empty
// entry ends the table.
constexpr AVOption kOptions[] = {
    {"audio_buffer_size", "packet length in ms", offsetof(Input, packetMs), AV_OPT_TYPE_INT, {.i64 = 20}, 1, 1000},
    {"list_devices", "list the microphones", offsetof(Input, listDevices), AV_OPT_TYPE_BOOL, {.i64 = 0}, 0, 1},
    {"list_options", "show the device's format", offsetof(Input, listOptions), AV_OPT_TYPE_BOOL, {.i64 = 0}, 0, 1},
    {},
};

constexpr AVClass kClass{
    .class_name = "microphone input",
    .item_name = av_default_item_name,
    .option = kOptions,
    .version = LIBAVUTIL_VERSION_INT,
};

// The format's name and its option names are those of FFmpeg's DirectShow input, so a caller can
// use them unchanged. With AVFMT_NOFILE, FFmpeg does not try to open the URL itself.
constexpr AVInputFormat kFormat{
    .name = "dshow",
    .long_name = "Sound server capture",
    .flags = AVFMT_NOFILE,
    .priv_class = &kClass,
    .priv_data_size = sizeof(Input),
    .read_header = readHeader,
    .read_packet = readPacket,
    .read_close = readClose,
    .read_play = readPlay,
    .read_pause = readPause,
};

}  // namespace

const AVInputFormat* microphoneInputFormat() {
    return &kFormat;
}

// Ids are unique on the server while friendly names can repeat, and `findMicrophone` tries ids
// first.
std::string microphoneInputName(const std::string& endpointId, const std::string& /*friendlyName*/) {
    return endpointId;
}

}  // namespace compat
