#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <string>

namespace compat {

/// What a moniker tells of its device.
struct SystemDevice {
    std::string friendlyName;
    std::string displayName;
    /// Null for a device whose pins nobody asks for.
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
};

/// The object behind `CLSID_SystemDeviceEnum`.
Microsoft::WRL::ComPtr<ICreateDevEnum> createSystemDeviceEnumerator();

}  // namespace compat
