// Opening the two directions.

extern "C" {
#include <libavdevice/avdevice.h>
}
#include <vuder/guarded.h>
#include <vuder/nlock.h>

#include <cstdio>

#include "ffmpeg_native/audioopenorder.h"
#include "ffmpeg_native/ffmpegaudiodeviceimpl.h"
#include "utils/logformat.h"

namespace {

constexpr int64_t kBlockedOpenMs = 10000;

// Shared by the devices of the process and never destroyed, so that it can still be used while the
// program exits.
QRVGuarded<AudioOpenHistory>& openHistory() {
    static auto* history = new QRVGuarded<AudioOpenHistory>;
    return *history;
}

}  // namespace

bool ffmepg_audio_device_impl::create_device(int rate) {
    NLock lock(deviceLock_);
    if (input_ || output_) {
        QRV_WARN("device already created\n");
        return false;
    }
    return openBoth(rate);
}

bool ffmepg_audio_device_impl::openBoth(int rate) {
    void* const handle = static_cast<LMAudioDeviceC*>(this);
    QRV_TRACE("creating device at impl:%p\n", handle);

    AudioOpenHistory now{.outputOpenedFirst = opensOutputFirst(openHistory().load(), randomDraw())};
    // With outputOpenedFirst false this runs through true, false: input, then output. The second
    // direction is opened even if the first failed, and one that did open stays open when the
    // method returns false.
    for (const bool input : {!now.outputOpenedFirst, now.outputOpenedFirst}) {
        QRV_TRACE("creating audio %s device:%p\n", input ? "intput" : "output", handle);
        const int64_t begin = now_ns();
        const bool opened = create_device_2(rate, input, "");
        (input ? now.input : now.output) = {(now_ns() - begin) / kNsPerMs, !opened};
    }
    // Stored before the failure return, so that failures too count in the next choice of order.
    openHistory() = now;
    if (now.input.failed || now.output.failed) return false;

    static constexpr char kSuccess[] = "create device for both input & output success. takes: in/out: %lld,%lld\n";
    QRV_TRACE(kSuccess, lld(now.input.durationMs), lld(now.output.durationMs));
    std::printf(kSuccess, lld(now.input.durationMs), lld(now.output.durationMs));
    return true;
}

bool ffmepg_audio_device_impl::create_device_2(int rate, bool input, const std::string& name) {
    if (pcmBytesPerMs(rate) <= 0) {
        QRV_ERROR("audio devices cannot be opened at %d Hz", rate);
        return false;
    }
    avdevice_register_all();
    NLock lock(deviceLock_);
    // A direction that is already open is left as it is. Asking again succeeds only at the rate in
    // use; the name is not compared.
    if (input ? input_ != nullptr : output_ != nullptr) return rate == sampleRate;
    return input ? openInput(rate, name) : openOutput(rate, name);
}

bool ffmepg_audio_device_impl::openInput(int rate, const std::string& name) {
    NativeMicrophoneManager::getInstance()->updateDeviceInfoList();
    watchForBlockedInput();
    input_ = AudioInput::open(rate, name);
    if (inputMonitor_) inputMonitor_->cancel();
    if (!input_) return false;

    sampleRate = rate;
    // The device may have been running with the speaker alone, so startTask swaps the silent task
    // for one that reads this input, which must be resumed by then.
    if (started_) {
        input_->resume();
        flow_.reset();
        startTask();
    }
    return true;
}

/// A driver can block the open for good. Nothing can be done about it, but the log should show it.
void ffmepg_audio_device_impl::watchForBlockedInput() {
    if (!started_) return;
    auto* dispatch = QRVDispatch::sharedInst();
    // The message has to come from a queue, as this thread is the one that would be stuck.
    // openInput cancels it when the open returns, so it appears only after 10 seconds of blocking.
    inputMonitor_ = dispatch->scheduleOnQueue(
        dispatch->defaultQueue(), [] { QRV_TRACE("monitor_thread::init_block_found.\n"); }, kBlockedOpenMs);
}

bool ffmepg_audio_device_impl::openOutput(int rate, const std::string& name) {
    NativeSpeakerManager::getInstance()->updateDeviceInfoList();
    // If the microphone is open at 16000 Hz and the speaker fails at 48000, sampleRate stays
    // 16000; with no rate set yet, 48000 is kept.
    output_ = AudioOutput::open(rate, name, *this, flow_);
    // Even a failed open leaves the rate at which a later restart is to try again.
    if (output_ || sampleRate == 0) sampleRate = rate;
    if (!output_) return false;

    if (started_) {
        flow_.reset();
        output_->play();
    }
    return true;
}
