/*
 * Presents cameras and audio inputs as DirectShow device monikers. A category picks the list, a
 * ComEnumerator walks it, and each moniker it gives out holds its own copy of one SystemDevice.
 * From that copy a host gets a property bag, a display name or the device's filter.
 */
#include "dshow/systemdevices.h"

#include <string_view>
#include <vector>

#include "audio/coreaudio.h"
#include "dshow/camerafilter.h"
#include "dshow/comenumerator.h"
#include "system/comobject.h"
#include "system/text.h"

namespace compat {
namespace {

std::vector<SystemDevice> devicesOf(REFCLSID category) {
    if (category == CLSID_VideoInputDeviceCategory) return cameraDevices();
    if (category == CLSID_AudioInputDeviceCategory) return audioInputDevices();
    return {};
}

class DeviceProperties : public ComObject<IPropertyBag> {
public:
    explicit DeviceProperties(std::string friendlyName) : friendlyName_(std::move(friendlyName)) {}

    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* /*errors*/) override {
        if (!name || !value) return E_POINTER;
        // FriendlyName, in exactly this spelling, is the one property on offer; `*value` stays
        // untouched on failure.
        if (std::wstring_view(name) != L"FriendlyName") return E_INVALIDARG;
        BSTR text = copyText(friendlyName_);
        if (!text) return E_OUTOFMEMORY;
        *value = {VT_BSTR, text};
        return S_OK;
    }

private:
    const std::string friendlyName_;
};

class DeviceMoniker : public ComObject<IMoniker> {
public:
    explicit DeviceMoniker(SystemDevice device) : device_(std::move(device)) {}

    HRESULT BindToObject(IBindCtx* /*context*/, IMoniker* /*left*/, REFIID iid, void** object) override {
        // Each bind goes to the one filter that the device record holds; a record without a filter
        // can be named but not opened.
        return device_.filter ? device_.filter->QueryInterface(iid, object) : E_NOINTERFACE;
    }

    HRESULT BindToStorage(IBindCtx* /*context*/, IMoniker* /*left*/, REFIID iid, void** object) override {
        // The temporary pointer drops its reference at the end of the statement; the one taken by
        // QueryInterface keeps the bag alive.
        return makeCom<DeviceProperties>(device_.friendlyName)->QueryInterface(iid, object);
    }

    HRESULT GetDisplayName(IBindCtx* /*context*/, IMoniker* /*left*/, LPOLESTR* name) override {
        if (!name) return E_POINTER;
        *name = copyText(device_.displayName);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

private:
    const SystemDevice device_;
};

class SystemDeviceEnumerator : public ComObject<ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD /*flags*/) override {
        if (!monikers) return E_POINTER;
        *monikers = nullptr;
        auto devices = devicesOf(category);
        // S_FALSE passes SUCCEEDED, so a caller must test for S_OK or for a null `*monikers`
        // before using it.
        if (devices.empty()) return S_FALSE;
        const auto monikerOf = [](const SystemDevice& device) { return makeCom<DeviceMoniker>(device).Detach(); };
        *monikers =
            makeCom<ComEnumerator<IEnumMoniker, SystemDevice, IMoniker>>(std::move(devices), monikerOf).Detach();
        return S_OK;
    }
};

}  // namespace

Microsoft::WRL::ComPtr<ICreateDevEnum> createSystemDeviceEnumerator() {
    return makeCom<SystemDeviceEnumerator>();
}

}  // namespace compat
