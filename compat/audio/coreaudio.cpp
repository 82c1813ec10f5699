/*
 * Puts the Windows device interfaces on top of the sound server. The enumerator keeps no device
 * list: it asks the server anew at each query and hands the answer on as copies, so a collection
 * or a device goes on describing the moment it was fetched. Later changes of a default reach a
 * registered client through a watch of its own, on another thread. That includes a default set
 * through the policy object, which goes straight to the server.
 */
#include "audio/coreaudio.h"

#include <functiondiscoverykeys_devpkey.h>

#include <map>
#include <mutex>

#include "audio/sounddevicewatch.h"
#include "audio/soundserver.h"
#include "system/comobject.h"
#include "system/text.h"

using Microsoft::WRL::ComPtr;

namespace compat {
namespace {

// Gives the caller the new object's reference, which it must release. A null `result` is refused
// before anything is built.
template <typename Class, typename Interface, typename Argument>
HRESULT handOut(Interface** result, const Argument& argument) {
    if (!result) return E_POINTER;
    *result = makeCom<Class>(argument).Detach();
    return S_OK;
}

class EndpointProperties : public ComObject<IPropertyStore> {
public:
    explicit EndpointProperties(std::string name) : name_(std::move(name)) {}

    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
        if (!value) return E_POINTER;
        PropVariantInit(value);
        // Another key succeeds with the value left empty, as a Windows property store answers for
        // a property it lacks.
        if (key != PKEY_Device_FriendlyName) return S_OK;
        LPWSTR text = copyText(name_);
        if (!text) return E_OUTOFMEMORY;
        *value = {VT_LPWSTR, text};
        return S_OK;
    }

private:
    const std::string name_;
};

class Device : public ComObject<IMMDevice> {
public:
    explicit Device(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

    HRESULT OpenPropertyStore(DWORD /*access*/, IPropertyStore** properties) override {
        return handOut<EndpointProperties>(properties, endpoint_.name);
    }

    HRESULT GetId(LPWSTR* id) override {
        if (!id) return E_POINTER;
        *id = copyText(endpoint_.id);
        return *id ? S_OK : E_OUTOFMEMORY;
    }

private:
    const Endpoint endpoint_;
};

class DeviceCollection : public ComObject<IMMDeviceCollection> {
public:
    explicit DeviceCollection(std::vector<Endpoint> endpoints) : endpoints_(std::move(endpoints)) {}

    HRESULT GetCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<UINT>(endpoints_.size());
        return S_OK;
    }

    HRESULT Item(UINT index, IMMDevice** device) override {
        return index < endpoints_.size() ? handOut<Device>(device, endpoints_[index]) : E_INVALIDARG;
    }

private:
    const std::vector<Endpoint> endpoints_;
};

// The server has one default for each direction where Windows has one for each role, so a change
// is told three times. If only the speakers go from "a" to "b", the client gets three calls with
// eRender and none with eCapture. A null id means that the direction has no device left.
void notifyOfNewDefaults(IMMNotificationClient& client, const SoundDevices& before, const SoundDevices& after) {
    for (const EDataFlow flow : {eRender, eCapture}) {
        const std::string& id = after.of(flow).defaultId;
        if (id == before.of(flow).defaultId) continue;
        const std::wstring wideId = toWide(id);
        for (const ERole role : {eConsole, eMultimedia, eCommunications})
            client.OnDefaultDeviceChanged(flow, role, id.empty() ? nullptr : wideId.c_str());
    }
}

class EndpointEnumerator : public ComObject<IMMDeviceEnumerator> {
public:
    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD /*states*/, IMMDeviceCollection** collection) override {
        const auto devices = querySoundDevices();
        return devices ? handOut<DeviceCollection>(collection, devices->of(flow).endpoints) : E_FAIL;
    }

    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole /*role*/, IMMDevice** device) override {
        const auto devices = querySoundDevices();
        if (!devices) return E_FAIL;
        // With no endpoints there is nothing to match, which gives E_NOTFOUND; E_FAIL is kept for
        // a server that gave no answer.
        const Endpoint* endpoint = devices->of(flow).withId(devices->of(flow).defaultId);
        return endpoint ? handOut<Device>(device, *endpoint) : E_NOTFOUND;
    }

    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_POINTER;
        std::lock_guard lock(mutex_);
        // The watch holds a reference to the client for as long as it is registered, so the
        // pointer that serves as key cannot dangle. A client that is registered already keeps its
        // first watch, and try_emplace builds no second one.
        watches_.try_emplace(client, [held = ComPtr<IMMNotificationClient>(client)](auto& before, auto& after) {
            notifyOfNewDefaults(*held.Get(), before, after);
        });
        return S_OK;
    }

    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        std::lock_guard lock(mutex_);
        return watches_.erase(client) > 0 ? S_OK : E_NOTFOUND;
    }

private:
    std::mutex mutex_;
    std::map<IMMNotificationClient*, SoundDeviceWatch> watches_;
};

class PolicyConfig : public ComObject<IPolicyConfig> {
public:
    HRESULT SetDefaultEndpoint(LPCWSTR wideId, ERole /*role*/) override {
        if (!wideId) return E_POINTER;
        const auto server = SoundServer::connect();
        const auto devices = server ? server->devices() : std::nullopt;
        if (!devices) return E_FAIL;

        const std::string id = toUtf8(wideId);
        // An id that is no speaker is taken for a microphone's, and it is left to the server to
        // turn down one it does not know.
        const auto request = devices->speakers.withId(id) ? pa_context_set_default_sink : pa_context_set_default_source;
        const auto onAnswer = [](pa_context*, int success, void* result) { *static_cast<int*>(result) = success; };
        // Stays 0 when the request fails or times out, so the result of `await` is not needed.
        int accepted = 0;
        server->await(request(server->context(), id.c_str(), onAnswer, &accepted));
        return accepted ? S_OK : E_NOTFOUND;
    }
};

}  // namespace

ComPtr<IMMDeviceEnumerator> createEndpointEnumerator() {
    return makeCom<EndpointEnumerator>();
}

ComPtr<IPolicyConfig> createPolicyConfig() {
    return makeCom<PolicyConfig>();
}

std::vector<SystemDevice> audioInputDevices() {
    // No answer from the server gives an empty list, not an error.
    const SoundDevices devices = querySoundDevices().value_or(SoundDevices{});
    std::vector<SystemDevice> result;
    result.reserve(devices.microphones.endpoints.size());
    for (const Endpoint& endpoint : devices.microphones.endpoints) result.push_back({endpoint.name, endpoint.id});
    return result;
}

}  // namespace compat

// Of the types a value can have, only VT_LPWSTR is treated as owning memory. The value is empty
// afterwards, so clearing it twice frees the text once.
HRESULT PropVariantClear(PROPVARIANT* value) {
    if (value->vt == VT_LPWSTR) CoTaskMemFree(value->pwszVal);
    PropVariantInit(value);
    return S_OK;
}
