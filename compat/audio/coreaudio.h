#pragma once

#include <mmdeviceapi.h>
#include <policyconfig.h>
#include <wrl/client.h>

#include <vector>

#include "dshow/systemdevices.h"

namespace compat {

/// The objects behind `CLSID_MMDeviceEnumerator` and `CLSID_PolicyConfig`.
Microsoft::WRL::ComPtr<IMMDeviceEnumerator> createEndpointEnumerator();
Microsoft::WRL::ComPtr<IPolicyConfig> createPolicyConfig();

/// The microphones as DirectShow lists them.
std::vector<SystemDevice> audioInputDevices();

}  // namespace compat
