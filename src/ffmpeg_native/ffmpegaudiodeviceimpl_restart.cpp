// Restarts: on the owner's request, after a change of the system's default, and when the timing has broken down.

#include <vuder/clock.h>
#include <vuder/nlock.h>

#include <cstdio>

#include "ffmpeg_native/ffmpegaudiodeviceimpl.h"
#include "utils/logformat.h"

namespace {

/// Plugging in a headset changes several defaults, one after the other.
constexpr int64_t kDefaultsSettleMs = 1500;
constexpr int64_t kFakeRestartIntervalMs = 60000;

bool mayFakeRestartNow() {
    static std::atomic<int64_t> notBeforeMs{INT64_MIN};
    const int64_t now = steadyTimeMs();
    int64_t limit = notBeforeMs;
    return now > limit && notBeforeMs.compare_exchange_strong(limit, now + kFakeRestartIntervalMs);
}

}  // namespace

void ffmepg_audio_device_impl::restart(void* owner) {
    if (insideCallback())
        requestRestart();  // Closing would wait for the calling thread.
    else
        runRestart(RestartKind::Requested, owner);
}

void ffmepg_audio_device_impl::requestRestart() {
    later(0, [](auto& device) { device.runRestart(RestartKind::Automatic, device.owner_); });
}

void ffmepg_audio_device_impl::later(int64_t delayMs, std::function<void(ffmepg_audio_device_impl&)> job) {
    auto task = [weak = weak_from_this(), job = std::move(job)] {
        if (const auto device = weak.lock()) job(*device);
    };
    QRVDispatch::sharedInst()->scheduleOnQueue(restartQueue_, std::move(task), delayMs);
}

void ffmepg_audio_device_impl::runRestart(RestartKind kind, void* owner) {
    const auto busy = shared_from_this();
    if (!closeForRestart(kind)) return;
    // Outside the lock: the owner may be waiting for that while it holds a lock which its callback takes.
    notifyOfRestart();
    reopenAfterRestart(owner);
}

bool ffmepg_audio_device_impl::closeForRestart(RestartKind kind) {
    NLock lock(deviceLock_);
    const bool neverCreated = sampleRate == 0;
    if (neverCreated || (kind == RestartKind::Automatic && !(started_ && meantToRun_))) return false;

    QRV_TRACE("audio device restart.\n");
    if (kind == RestartKind::Requested) meantToRun_ = true;
    halt();
    closeInput();
    closeOutput();
    return true;
}

void ffmepg_audio_device_impl::notifyOfRestart() {
    NLock lock(ownerLock_);
    if (restartCallback && !destroyed_) restartCallback(owner_);
}

/// Reopens even when the device has been stopped meanwhile, since its owner may start it again.
void ffmepg_audio_device_impl::reopenAfterRestart(void* owner) {
    NLock lock(deviceLock_);
    if (destroyed_) return;
    if (started_ && input_ && output_) {
        QRV_TRACE("Audio device re-started by other thread. Stop restart.");
        return;
    }
    QRV_TRACE("In restarting audio device: Now closed, reopen it...");
    openBoth(sampleRate);
    if (!meantToRun_) return;
    startOpenDirections(owner);
    QRV_TRACE("audio device restarted.");
}

bool ffmepg_audio_device_impl::triggerFakeRestart() {
    if (!started_ || !mayFakeRestartNow()) return false;
    QRV_TRACE(
        "trigger audio device OnRestart callback without restarting audiodevice. Mainly purpose is restarting AEC "
        "buffers");
    const CallbackScope scope(this);
    if (restartCallback) restartCallback(owner_);
    return true;
}

void ffmepg_audio_device_impl::onDefaultInputChange() {
    onDefaultChange("Input", "mic", NativeMicrophoneManager::getInstance()->defaultMode());
}

void ffmepg_audio_device_impl::onDefaultOutputChange() {
    onDefaultChange("Output", "speaker", NativeSpeakerManager::getInstance()->defaultMode());
}

void ffmepg_audio_device_impl::onDefaultChange(const char* direction, const char* side, bool followsDefault) {
    std::printf("ffmepg_audio_device_impl onDefault%sChange %llu\n", direction, llu(currentTimeMs()));
    const int64_t now = steadyTimeMs();
    if (!lastDefaultChangeMs_ || now - *lastDefaultChangeMs_ > kDefaultsSettleMs) {
        // A restart under way has paused the device, and may have opened the old default already.
        const bool restarts = followsDefault && meantToRun_ && !defaultRestartPending_.exchange(true);
        QRV_TRACE("prepare %s restart\n", side);
        if (restarts) {
            later(kDefaultsSettleMs, [side](auto& device) {
                device.defaultRestartPending_ = false;
                QRV_TRACE("restarting audiodevice by def %s change", side);
                device.runRestart(RestartKind::Automatic, device.owner_);
            });
        }
        lastDefaultChangeMs_ = now;
    }
    std::printf("over onDefault%sChange\n", direction);
}
