#include "ffmpeg_native/audiodevicemonitor.h"

#include <vuder/log.h>

#include <exception>

AudioDeviceMonitor& AudioDeviceMonitor::instance() {
    // At exit it leaves the system's thread but stays in memory, for a device that the host destroys later still.
    static auto* monitor = new AudioDeviceMonitor;
    static const struct AtExit {
        ~AtExit() { monitor->unregister(); }
    } atExit;
    return *monitor;
}

AudioDeviceMonitor::AudioDeviceMonitor() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                   reinterpret_cast<void**>(enumerator_.GetAddressOf()))))
        enumerator_->RegisterEndpointNotificationCallback(this);
}

void AudioDeviceMonitor::unregister() {
    if (enumerator_) enumerator_->UnregisterEndpointNotificationCallback(this);
    enumerator_.Reset();
}

void AudioDeviceMonitor::setDefaultChangedCallback(DefaultChangedCallback callback, const void* registrant) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    registrant_ = registrant;
}

void AudioDeviceMonitor::withdraw(const void* registrant) {
    std::lock_guard lock(mutex_);
    if (registrant_ == registrant) callback_ = nullptr;
}

HRESULT AudioDeviceMonitor::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG AudioDeviceMonitor::AddRef() {
    return ++references_;
}

ULONG AudioDeviceMonitor::Release() {
    const ULONG remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT AudioDeviceMonitor::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR /*id*/) {
    if (role != eConsole) return S_OK;
    std::lock_guard lock(mutex_);
    try {
        if (callback_) callback_(flow == eCapture);
    } catch (const std::exception& error) {
        QRV_WARN("handling a change of the default audio device failed: %s", error.what());
    }
    return S_OK;
}

AudioDeviceNotificationManager::AudioDeviceNotificationManager(AudioDeviceNotification* owner) : owner_(owner) {
    AudioDeviceMonitor::instance().setDefaultChangedCallback([this](bool input) { onDefaultChanged(input); }, this);
}

AudioDeviceNotificationManager::~AudioDeviceNotificationManager() {
    AudioDeviceMonitor::instance().withdraw(this);
}

void AudioDeviceNotificationManager::onDefaultChanged(bool input) {
    if (!started_) return;
    if (input)
        owner_->onDefaultInputChange();
    else
        owner_->onDefaultOutputChange();
}
