#include <objbase.h>
#include <wrl/client.h>

#include <cstdlib>

#include "audio/coreaudio.h"
#include "dshow/systemdevices.h"

using Microsoft::WRL::ComPtr;

namespace {

/// The classes that can be created, or null.
ComPtr<IUnknown> createClass(REFCLSID classId) {
    if (classId == CLSID_SystemDeviceEnum) return compat::createSystemDeviceEnumerator();
    if (classId == CLSID_MMDeviceEnumerator) return compat::createEndpointEnumerator();
    if (classId == CLSID_PolicyConfig) return compat::createPolicyConfig();
    return nullptr;
}

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*model*/) {
    return S_OK;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* /*outer*/, DWORD /*context*/, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    const auto created = createClass(classId);
    return created ? created->QueryInterface(iid, object) : REGDB_E_CLASSNOTREG;
}

void* CoTaskMemAlloc(SIZE_T size) {
    return std::malloc(size);
}

void CoTaskMemFree(void* memory) {
    std::free(memory);
}
