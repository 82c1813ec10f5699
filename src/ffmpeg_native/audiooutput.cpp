#include "ffmpeg_native/audiooutput.h"

#include <SDL_audio.h>
#include <compat/audio.h>
#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "ffmpeg_native/precisetickedtask.h"
#include "utils/logformat.h"

namespace {

constexpr int kShortestBlockSamples = 480;
constexpr int kLongestBlockSamples = 0x8000;
constexpr int kReportEveryBlocks = 200;

/// The first blocks of the process should take 2 s; a speaker that needs nearly twice that has opened badly.
constexpr int kStartupBlocks = 100;
constexpr int kStartupLimitMs = 3600;

constexpr int kTolerableDriftMs = 90;

std::atomic<int64_t> playCount{0};
std::atomic<int64_t> firstPlayNs{0};

/// Empty for the system's default.
std::string nameOfSelectedSpeaker() {
    const auto selected = NativeSpeakerManager::getInstance()->getSelectedDevice(false);
    if (!selected) return {};
    const auto lock = SdlAudio::lock();
    return compat::sdlSpeakerName(selected->deviceId.id, selected->deviceId.utf8Name);
}

bool hasDefaultLayout(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout.order == AV_CHANNEL_ORDER_NATIVE;
}

}  // namespace

int playbackBlockSamples(int rate) {
    const int samples = std::clamp(rate / 50, kShortestBlockSamples, kLongestBlockSamples);
    return samples + samples % 2;
}

std::unique_ptr<AudioOutput> AudioOutput::open(int rate, const std::string& name, Source& source, AudioFlow& flow) {
    std::unique_ptr<AudioOutput> output(new AudioOutput(rate, source, flow));
    if (!output->find_output_audio_device_sdl(name.empty() ? nameOfSelectedSpeaker() : name)) return nullptr;
    return output;
}

AudioOutput::~AudioOutput() {
    if (deviceId_ == 0) return;
    pause();
    const auto lock = SdlAudio::lock();
    SDL_CloseAudioDevice(deviceId_);
    QRV_TRACE("SDL output audio device closed : (devId %d) \n", static_cast<int>(deviceId_));
}

void AudioOutput::play() {
    SDL_PauseAudioDevice(deviceId_, 0);
    QRV_TRACE("starting SDL audio output at thread:%d\n", static_cast<int>(GetCurrentThreadId()));
}

void AudioOutput::pause() {
    SDL_PauseAudioDevice(deviceId_, 1);
}

bool AudioOutput::find_output_audio_device_sdl(const std::string& name) {
    const SDL_AudioSpec wanted{.freq = rate_,
                               .format = AUDIO_S16SYS,
                               .channels = 1,
                               .samples = static_cast<Uint16>(playbackBlockSamples(rate_)),
                               .callback = sdl_audio_callback_direct,
                               .userdata = this};
    SDL_AudioSpec granted{};
    QRV_TRACE("begin open_audio_device: %s.\n", name.c_str());
    if (const auto lock = SdlAudio::lock(); sdl_.started())
        deviceId_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &wanted, &granted,
                                        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (deviceId_ == 0) {
        QRV_ERROR("failed to open_audio_device device %s: %s\n", name.empty() ? "default" : name.c_str(),
                  SDL_GetError());
        return false;
    }

    const auto id = static_cast<int>(deviceId_);
    QRV_TRACE("open_audio_device returned:%d. ret freq %d, channels %d, samples %d, format %d, padding %d, size %d \n",
              id, granted.freq, granted.channels, granted.samples, granted.format, granted.padding,
              static_cast<int>(granted.size));
    pause();
    if (!adaptTo(granted)) return false;
    QRV_TRACE("selected audio output device:%d with spec: sampleRate:%d, channels:%d,samples:%d\n", id, granted.freq,
              granted.channels, granted.samples);
    QRV_TRACE("created SDL audio output at thread:%d\n", static_cast<int>(GetCurrentThreadId()));
    return true;
}

bool AudioOutput::adaptTo(const SDL_AudioSpec& granted) {
    if (granted.format != AUDIO_S16SYS) {
        QRV_ERROR("SDL advised audio format %d is not supported!\n", granted.format);
        return false;
    }
    if (!hasDefaultLayout(granted.channels)) {
        QRV_ERROR("SDL advised channel count %d is not supported!\n", granted.channels);
        return false;
    }
    const PcmFormat device{granted.freq, granted.channels};
    if (device == PcmFormat{rate_}) return true;
    converter_ = PlaybackConverter::create(rate_, device);
    return converter_ != nullptr;
}

void AudioOutput::sdl_audio_callback_direct(void* output, uint8_t* stream, int length) {
    auto& self = *static_cast<AudioOutput*>(output);
    const std::span block(reinterpret_cast<char*>(stream), static_cast<size_t>(length));
    const int64_t count = ++playCount;
    self.checkStartupDelay(count);
    if (self.converter_)
        self.playConverted(block, count);
    else
        self.playDirectly(block, count);
}

void AudioOutput::playDirectly(std::span<char> block, int64_t count) {
    flow_.playedBytes += std::ssize(block);
    if (count % kReportEveryBlocks == 0) traceBalance(count);
    fill(block);
}

void AudioOutput::playConverted(std::span<char> block, int64_t count) {
    const auto demand = converter_->demandFor(block.size());
    const std::span pcm = converter_->inputFor(demand);
    flow_.playedBytes += std::ssize(pcm);
    if (count % kReportEveryBlocks == 0) {
        QRV_TRACE(
            "audio output need byte size %d (samplecnt:%d) at samplerate %d, we callback need samplecnt:%d, "
            "cached:%d, bytesize %d at samplerate %d (1/200)\n",
            static_cast<int>(block.size()), demand.deviceSamples, converter_->device().rate,
            demand.need + demand.cached, demand.cached, static_cast<int>(pcm.size()), rate_);
        traceBalance(count);
        writeOffDrift(flow_, rate_, randomDraw(), source_);
    }
    if (!pcm.empty()) fill(pcm);
    converter_->convertInto(block);
}

void AudioOutput::fill(std::span<char> pcm) {
    const size_t filled = std::min<size_t>(source_.fillPlayback(pcm), pcm.size());
    std::ranges::fill(pcm.subspan(filled), 0);
}

void AudioOutput::checkStartupDelay(int64_t count) {
    if (count == 1) firstPlayNs = now_ns();
    if (count != kStartupBlocks) return;
    const int64_t durationMs = (now_ns() - firstPlayNs) / kNsPerMs;
    if (durationMs <= kStartupLimitMs) return;

    const int64_t played = flow_.playedBytes;
    const int64_t lead = flow_.playbackLead();
    const bool hopeless = toMs(lead) < -kStartupLimitMs;
    QRV_LOG(hopeless ? QRVLog::Error : QRVLog::Warning,
            "Find audio output delay%s. Play cnt: %d, size: %lld (%d ms) But duration: %lld. "
            "play size - record size: %lld (%d ms)",
            hopeless ? "" : " but play/record size seems not so bad", kStartupBlocks, lld(played), toMs(played),
            lld(durationMs), lld(lead), toMs(lead));
    if (hopeless) source_.requestRestart();
}

void AudioOutput::traceBalance(int64_t count) const {
    const int64_t played = flow_.playedBytes;
    const int64_t lead = flow_.playbackLead();
    QRV_TRACE("audio play cnt %d, size: %lld (%d ms). play size - record size: %lld (%d ms)", static_cast<int>(count),
              lld(played), toMs(played), lld(lead), toMs(lead));
}

void writeOffDrift(AudioFlow& flow, int rate, uint32_t draw, AudioOutput::Source& source) {
    const auto driftMs = static_cast<int>(flow.playbackLead() / pcmBytesPerMs(rate));
    if (driftMs <= kTolerableDriftMs) return;
    const auto reluctance = static_cast<uint32_t>(std::min((driftMs - 80) / 20, 8));
    if (draw % 10 > reluctance && source.triggerFakeRestart()) flow.recordedBytes += flow.playbackLead() / 2;
}
