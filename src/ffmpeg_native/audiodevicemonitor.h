#pragma once

#include <mmdeviceapi.h>
#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/// What a device hears of the system's endpoints. Called on the system's notification thread, which must not wait.
class AudioDeviceNotification {
public:
    virtual void onDeviceAdded(std::shared_ptr<NativeMicrophoneInfo>, std::shared_ptr<NativeSpeakerInfo>) = 0;
    virtual void onDeviceRemoved(std::shared_ptr<NativeMicrophoneInfo>, std::shared_ptr<NativeSpeakerInfo>) = 0;
    virtual void onDefaultInputChange() = 0;
    virtual void onDefaultOutputChange() = 0;
    virtual ~AudioDeviceNotification() = default;
};

/// The process's one Core Audio notification client. It hears nothing when the system refuses to register it.
class AudioDeviceMonitor final : public IMMNotificationClient {
public:
    /// True for the default microphone, false for the default speaker.
    using DefaultChangedCallback = std::function<void(bool input)>;

    static AudioDeviceMonitor& instance();

    /// Replaces the one callback, after waiting for a call in progress. `registrant` identifies who set it.
    void setDefaultChangedCallback(DefaultChangedCallback callback, const void* registrant = nullptr);
    /// Clears the callback unless somebody else has replaced it.
    void withdraw(const void* registrant);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR /*id*/, DWORD /*state*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR /*id*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR /*id*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR /*id*/, const PROPERTYKEY) override { return S_OK; }

private:
    AudioDeviceMonitor();
    void unregister();

    std::atomic<ULONG> references_{1};
    Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator_;
    std::mutex mutex_;
    DefaultChangedCallback callback_;
    const void* registrant_ = nullptr;
};

/// Passes changes of the default endpoints to its owner while started. Only the newest manager hears them.
/// Its destructor waits for a call in progress.
class AudioDeviceNotificationManager {
public:
    explicit AudioDeviceNotificationManager(AudioDeviceNotification* owner);
    ~AudioDeviceNotificationManager();

    void start() { started_ = true; }
    void stop() { started_ = false; }

    void onDefaultChanged(bool input);

private:
    AudioDeviceNotification* const owner_;
    std::atomic<bool> started_{false};
};
