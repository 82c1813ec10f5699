#pragma once

// Core Audio's endpoints, which here are the sound server's sinks and sources. An endpoint's id is its PulseAudio name
// and its friendly name the description. Monitor sources are left out.

#include <objbase.h>
#include <propsys.h>

enum EDataFlow { eRender, eCapture };

/// The sound server has one default for all three.
enum ERole { eConsole, eMultimedia, eCommunications };

constexpr DWORD DEVICE_STATE_ACTIVE = 1;
constexpr HRESULT E_NOTFOUND = HRESULT(0x80070490);

struct IMMDevice : IUnknown {
    static constexpr IID kIid{0xD666063F, 0x1587, 0x4E43, {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};

    virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** properties) = 0;
    /// To be freed with `CoTaskMemFree`.
    virtual HRESULT GetId(LPWSTR* id) = 0;
};

struct IMMDeviceCollection : IUnknown {
    static constexpr IID kIid{0x0BD7A1BE, 0x7A1A, 0x44DB, {0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E}};

    virtual HRESULT GetCount(UINT* count) = 0;
    virtual HRESULT Item(UINT index, IMMDevice** device) = 0;
};

/// Called on a thread of the enumerator's. Of these only `OnDefaultDeviceChanged` is raised here.
struct IMMNotificationClient : IUnknown {
    static constexpr IID kIid{0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};

    virtual HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR id) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR id) = 0;
    /// `id` is null when no endpoint is left.
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) = 0;
};

/// The queries fail when no sound server answers; notifications begin as soon as one does.
struct IMMDeviceEnumerator : IUnknown {
    static constexpr IID kIid{0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};

    virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD states, IMMDeviceCollection** devices) = 0;
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    /// Waits for a notification in progress, so it must not be called from one.
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

inline constexpr CLSID CLSID_MMDeviceEnumerator{
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
inline constexpr const IID& IID_IMMDeviceEnumerator = IMMDeviceEnumerator::kIid;
