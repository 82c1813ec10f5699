#pragma once

#include <ravor/audio/lmaudiodevicecimpl.h>
#include <vuder/dispatch.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ffmpeg_native/audiodevicemonitor.h"
#include "ffmpeg_native/audiodevicethreads.h"
#include "ffmpeg_native/audioflow.h"
#include "ffmpeg_native/audioinput.h"
#include "ffmpeg_native/audiooutput.h"
#include "ffmpeg_native/audiotask.h"

/// The device behind `getFFMpegLMAudioDeviceCImpl`: a microphone read in ticked rounds on two threads of its own, and
/// a speaker that SDL pulls. It restarts itself when the system's default changes or its timing breaks down.
///
/// Any thread may call it. A callback may start, stop, restart or destroy the device that calls it: what cannot be done
/// on that thread is left to `restartQueue_`.
class ffmepg_audio_device_impl final : public LMAudioDeviceC,
                                       public AudioDeviceNotification,
                                       private AudioOutput::Source,
                                       public std::enable_shared_from_this<ffmepg_audio_device_impl> {
public:
    /// The device owns itself until `dector_impl`.
    static ffmepg_audio_device_impl* create();
    ~ffmepg_audio_device_impl() override;
    /// Stops the device and ends its callbacks. It is deleted as soon as no restart holds it.
    void dector_impl();

    bool create_device(int rate);
    bool create_device_2(int rate, bool input, const std::string& name);

    void start(void* owner);
    void stop();
    bool isStarted() const { return started_; }

    /// Reopens both directions with the current selection and starts, also when the device was stopped.
    void restart(void* owner);
    /// Only tells the owner that it has restarted; at most once a minute in the process.
    bool triggerFakeRestart() override;

    void onDeviceAdded(std::shared_ptr<NativeMicrophoneInfo>, std::shared_ptr<NativeSpeakerInfo>) override {}
    void onDeviceRemoved(std::shared_ptr<NativeMicrophoneInfo>, std::shared_ptr<NativeSpeakerInfo>) override {}
    void onDefaultInputChange() override;
    void onDefaultOutputChange() override;

private:
    /// Marks the calling thread as one of the device's own, which cannot wait for itself.
    class CallbackScope {
    public:
        explicit CallbackScope(const ffmepg_audio_device_impl* device);
        ~CallbackScope();

    private:
        const ffmepg_audio_device_impl* const outer_;
    };

    enum class RestartKind { Requested, Automatic };

    ffmepg_audio_device_impl();

    /// Takes `deviceLock_`, except in a callback for which the holder is waiting, because it is stopping the device.
    std::unique_lock<std::recursive_mutex> lockUnlessAwaited();

    // `deviceLock_` is held for these.
    bool openBoth(int rate);
    bool openInput(int rate, const std::string& name);
    bool openOutput(int rate, const std::string& name);
    void watchForBlockedInput();
    void closeInput() { input_.reset(); }
    void closeOutput() { output_.reset(); }
    void startOpenDirections(void* owner);
    void startTask();
    void halt();

    std::function<void(AudioTask*)> inputTaskBody();
    void fake_input_task(const AudioTask& task, int rate);
    void deliverRecorded(const char* pcm, int size);
    unsigned fillPlayback(std::span<char> pcm) override;
    bool insideCallback() const;

    void requestRestart() override;
    void onDefaultChange(const char* direction, const char* side, bool followsDefault);
    /// Runs the job on `restartQueue_` if the device still exists then.
    void later(int64_t delayMs, std::function<void(ffmepg_audio_device_impl&)> job);
    void runRestart(RestartKind kind, void* owner);
    bool closeForRestart(RestartKind kind);
    void notifyOfRestart();
    void reopenAfterRestart(void* owner);

    /// Each restart in progress holds a share beside this one.
    std::shared_ptr<ffmepg_audio_device_impl> busyToken_;
    const QRVDispatch::Queue restartQueue_;
    std::atomic<bool> destroyed_{false};
    std::atomic<bool> defaultRestartPending_{false};
    std::optional<int64_t> lastDefaultChangeMs_;  ///< The notification thread's.

    std::atomic<void*> owner_{nullptr};
    /// Held around the restart callback, for which the destruction of the device must wait.
    std::recursive_mutex ownerLock_;

    /// Whether the owner's last word was to start. It outlasts the pause in the middle of a restart.
    std::atomic<bool> meantToRun_{false};
    std::atomic<bool> started_{false};
    /// Every device's: this one's counts and its start's zeroing hold only while it is the one device running.
    AudioFlow& flow_ = AudioFlow::ofProcess();

    /// Guards what follows, and the handle's `sampleRate`. Never held around a callback.
    std::recursive_mutex deviceLock_;
    std::unique_ptr<AudioInput> input_;
    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<AudioDeviceThreads> threads_;
    std::shared_ptr<AudioTask> audioTask_;
    QRVDispatch::Timer inputMonitor_;

    /// Last, so that notifications end before anything else is destroyed.
    AudioDeviceNotificationManager notificationManager_{this};
};
