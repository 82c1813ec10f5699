// Starting, stopping and the callbacks.

#include "ffmpeg_native/ffmpegaudiodeviceimpl.h"

#include <vuder/log.h>
#include <vuder/nlock.h>

#include <array>
#include <cstdio>
#include <thread>
#include <utility>

#include "ffmpeg_native/capturerounds.h"

using namespace std::chrono_literals;

namespace {

constexpr int kFakeInputTickMs = 10;
constexpr int kLargestSilenceBytes = 1920;

// The device whose callback is running on this thread, or null on a thread that is in none.
// insideCallback compares it with its own device to tell that waiting for the device's threads
// would mean waiting for itself.
thread_local const ffmepg_audio_device_impl* deviceInCallback = nullptr;

}  // namespace

// The former value is put back on leaving, so a callback of one device that leads into another's
// still counts as inside the first afterwards.
ffmepg_audio_device_impl::CallbackScope::CallbackScope(const ffmepg_audio_device_impl* device)
    : outer_(std::exchange(deviceInCallback, device)) {}

ffmepg_audio_device_impl::CallbackScope::~CallbackScope() {
    deviceInCallback = outer_;
}

bool ffmepg_audio_device_impl::insideCallback() const {
    return deviceInCallback == this;
}

ffmepg_audio_device_impl* ffmepg_audio_device_impl::create() {
    auto* device = new ffmepg_audio_device_impl;
    // The token can be set only after construction; from here on the device owns itself and
    // further shares can be taken.
    device->busyToken_.reset(device);
    return device;
}

ffmepg_audio_device_impl::ffmepg_audio_device_impl()
    : LMAudioDeviceC{}, restartQueue_(QRVDispatch::sharedInst()->createQueue()) {}

ffmepg_audio_device_impl::~ffmepg_audio_device_impl() {
    std::printf("dtor ffmepg_audio_device_impl\n");
    // The threads go first, because a round uses a bare pointer to the input and a delivery uses
    // the device itself.
    threads_.reset();
    closeInput();
    closeOutput();
    if (inputMonitor_) {
        inputMonitor_->cancel();
        QRV_TRACE("audio_monitor_thread_joined.\n");
    }
}

void ffmepg_audio_device_impl::dector_impl() {
    destroyed_ = true;
    stop();
    { const NLock restartCallbackHasReturned(ownerLock_); }
    QRV_TRACE("audio device dector called\n");

    // Restarts in progress hold further shares, and whichever goes last deletes the device. On a
    // callback thread this share moves to restartQueue_, so that letting go of it cannot run the
    // destructor here.
    auto self = std::move(busyToken_);
    if (self.use_count() > 1 || insideCallback()) QRV_TRACE("later delete ffmpeg audio device.\n");
    // Closing waits for the device's threads, so it cannot be done on one of them.
    if (insideCallback()) QRVDispatch::sharedInst()->runOnQueue(restartQueue_, [self = std::move(self)] {});
}

std::unique_lock<std::recursive_mutex> ffmepg_audio_device_impl::lockUnlessAwaited() {
    if (!insideCallback()) return std::unique_lock(deviceLock_);
    // A thread that is halting the device holds the lock and waits for this callback to return. It
    // clears started_ first, which ends the loop without the lock, and the caller then gives up.
    // try_lock comes before that test, so on a stopped device a free lock is still taken.
    std::unique_lock lock(deviceLock_, std::defer_lock);
    while (!lock.try_lock() && started_) std::this_thread::sleep_for(1ms);
    return lock;
}

void ffmepg_audio_device_impl::start(void* owner) {
    const auto lock = lockUnlessAwaited();
    if (!lock) return;
    meantToRun_ = true;
    startOpenDirections(owner);
}

void ffmepg_audio_device_impl::startOpenDirections(void* owner) {
    QRV_TRACE("%s", "");
    if (started_) return;
    if (!input_ && !output_) {
        QRV_ERROR("Neither audio input nor output is created. Cannot start.");
        return;
    }
    // Callbacks test started_ and then read owner_, so the owner is set before it. The speaker
    // plays only after it, since fillPlayback answers 0 until then.
    owner_ = owner;
    threads_ = std::make_unique<AudioDeviceThreads>();
    if (input_) input_->resume();
    flow_.reset();
    started_ = true;
    if (output_) output_->play();
    startTask();
    notificationManager_.start();
}

/// Replaces the task that runs, if any.
void ffmepg_audio_device_impl::startTask() {
    if (audioTask_) audioTask_->cancel();
    AudioTask::Hooks hooks{.post = threads_->rounds(), .requestRestart = [this] { requestRestart(); }};
    if (input_) {
        hooks.body = inputTaskBody();
        audioTask_ = std::make_shared<AudioTask>(AudioInput::kPacketMs, "input", std::move(hooks));
    } else {
        hooks.body = [this, rate = sampleRate](AudioTask* task) { fake_input_task(*task, rate); };
        audioTask_ = std::make_shared<AudioTask>(kFakeInputTickMs, "fake-input", std::move(hooks));
    }
    audioTask_->start();
}

void ffmepg_audio_device_impl::stop() {
    // Cleared before the lock so that it counts even if the lock is not obtained, and again under
    // it because a start that held the lock meanwhile may have set it.
    meantToRun_ = false;
    const auto lock = lockUnlessAwaited();
    if (!lock) return;
    meantToRun_ = false;
    // Only here: a restart pauses the device too, and a change of the default in that moment must still be heard.
    notificationManager_.stop();
    halt();
}

void ffmepg_audio_device_impl::halt() {
    QRV_TRACE("%s", "");
    // Clearing started_ first releases callbacks that wait in lockUnlessAwaited. The input is
    // paused only after the threads have stopped, since a round may still be reading from it.
    const bool wasStarted = started_.exchange(false);
    if (!wasStarted && !threads_) QRV_TRACE("force stop in ffmpeg audio device\n");
    if (const auto task = std::exchange(audioTask_, nullptr)) task->cancel();
    if (wasStarted && output_) output_->pause();
    QRV_TRACE("audio device stop called\n");
    if (!wasStarted) return;

    threads_->stop();
    if (input_) input_->pause();
    QRV_TRACE("audio device stop leave\n");
}

std::function<void(AudioTask*)> ffmepg_audio_device_impl::inputTaskBody() {
    CaptureRounds::Hooks hooks{
        .isStarted = [this] { return isStarted(); },
        .read = [input = input_.get()](bool overdue) { return input->read(overdue); },
        .deliver =
            [this, post = threads_->deliveries()](PcmBlock block) {
                // Reading and delivery run on different threads, so a slow record callback does
                // not hold up the reading. The block moves into the job, which keeps its bytes
                // alive until they are delivered.
                post([this, block = std::move(block)] { deliverRecorded(block.bytes.get(), block.size); });
            },
    };
    const auto rounds = std::make_shared<CaptureRounds>(input_->rate(), flow_, std::move(hooks));
    return [rounds](AudioTask*) { rounds->input_task(); };
}

/// Stands in for a microphone, so that the engine's send side keeps its rhythm. It only runs beside an open speaker,
/// which pulls the playback itself.
void ffmepg_audio_device_impl::fake_input_task(const AudioTask& task, int rate) {
    // At 44100 Hz a tick of 10 ms gives 441000 / 1000 = 441 samples, times kPcmSampleBytes.
    // Dividing before that multiplication keeps the size a whole number of samples.
    auto size = static_cast<int>(int64_t{task.getTickMs()} * rate / 1000 * kPcmSampleBytes);
    if (size > kLargestSilenceBytes) {
        QRV_WARN(
            "should not happen: need fake slient size: %d larger than we expected max size: %d. samplerate:%d, "
            "duration:%d",
            size, kLargestSilenceBytes, rate, task.getTickMs());
        size = kLargestSilenceBytes;
    }
    alignas(32) std::array<char, kLargestSilenceBytes> silence{};
    deliverRecorded(silence.data(), size);
}

void ffmepg_audio_device_impl::deliverRecorded(const char* pcm, int size) {
    const CallbackScope scope(this);
    // A block that was queued before a halt finds started_ false and is dropped.
    if (started_ && recordCallback) recordCallback(owner_, {1, size, pcm});
}

unsigned ffmepg_audio_device_impl::fillPlayback(std::span<char> pcm) {
    const CallbackScope scope(this);
    return started_ && playbackCallback ? playbackCallback(owner_, {1, static_cast<int>(pcm.size()), pcm.data()}) : 0;
}
