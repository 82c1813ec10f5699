#include "ffmpeg_native/audioendpoints.h"

// The property keys need the header before them.
// clang-format off
#include <mmdeviceapi.h>
#include <functiondiscoverykeys_devpkey.h>
// clang-format on
#include <policyconfig.h>
#include <vuder/log.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "ffmpeg_native/devconf.h"
#include "ffmpeg_native/navtive_device_helper.h"
#include "utils/widetext.h"

using Microsoft::WRL::ComPtr;

namespace {

using Endpoints = std::vector<QRVDeviceId>;

/// Other names for speakers that the list has already.
constexpr std::array<std::string_view, 3> kSpeakerAliases{"Default DirectSound Device", "Default WaveOut Device",
                                                          "DirectSound: "};

EDataFlow flowOf(bool microphone) {
    return microphone ? eCapture : eRender;
}

const char* sideName(bool microphone) {
    return microphone ? "mic" : "speaker";
}

/// Initialises COM until `cleanup` runs, which must be after every COM object has been released.
HRESULT enterCom(auto_job_queue& cleanup) {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(result)) cleanup.add_job(CoUninitialize);
    return result;
}

template <typename Interface>
ComPtr<Interface> create(REFCLSID classId, REFIID iid) {
    ComPtr<Interface> object;
    CoCreateInstance(classId, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(object.GetAddressOf()));
    return object;
}

ComPtr<IMMDeviceEnumerator> createEnumerator() {
    return create<IMMDeviceEnumerator>(CLSID_MMDeviceEnumerator, IID_IMMDeviceEnumerator);
}

std::optional<std::vector<ComPtr<IMMDevice>>> activeEndpoints(bool microphone) {
    const auto enumerator = createEnumerator();
    ComPtr<IMMDeviceCollection> collection;
    UINT count = 0;
    if (!enumerator ||
        FAILED(enumerator->EnumAudioEndpoints(flowOf(microphone), DEVICE_STATE_ACTIVE, collection.GetAddressOf())) ||
        FAILED(collection->GetCount(&count)))
        return std::nullopt;

    std::vector<ComPtr<IMMDevice>> endpoints(count);
    for (UINT i = 0; i < count; ++i) {
        if (FAILED(collection->Item(i, endpoints[i].GetAddressOf()))) return std::nullopt;
    }
    return endpoints;
}

/// Empty on failure.
std::wstring idOf(IMMDevice& endpoint) {
    LPWSTR text = nullptr;
    if (FAILED(endpoint.GetId(&text))) return {};
    std::wstring id = text;
    CoTaskMemFree(text);
    return id;
}

bool readNames(IMMDevice& endpoint, QRVDeviceId& identity) {
    ComPtr<IPropertyStore> properties;
    PROPVARIANT name;
    PropVariantInit(&name);
    if (FAILED(endpoint.OpenPropertyStore(STGM_READ, properties.GetAddressOf())) ||
        FAILED(properties->GetValue(PKEY_Device_FriendlyName, &name)))
        return false;

    const bool isText = name.vt == VT_LPWSTR;
    if (isText) {
        identity.name = narrowText(name.pwszVal, CP_ACP);
        identity.utf8Name = narrowText(name.pwszVal);
    }
    PropVariantClear(&name);
    return isText;
}

std::optional<Endpoints> describeEndpoints(bool microphone) {
    auto_job_queue cleanup(true);
    if (const HRESULT result = enterCom(cleanup); FAILED(result)) {
        QRV_ERROR("CoInitializeEx fail: %d, update exit.\n", static_cast<int>(result));
        return std::nullopt;
    }
    const auto endpoints = activeEndpoints(microphone);
    if (!endpoints) return std::nullopt;

    Endpoints identities;
    for (const auto& endpoint : *endpoints) {
        QRVDeviceId& identity = identities.emplace_back();
        identity.id = narrowText(idOf(*endpoint.Get()).c_str(), CP_ACP);
        if (identity.id.empty() || !readNames(*endpoint.Get(), identity)) return std::nullopt;
    }
    return identities;
}

QRVDeviceId describeDefaultEndpoint(bool microphone) {
    auto_job_queue cleanup(true);
    if (FAILED(enterCom(cleanup))) return {};
    const auto enumerator = createEnumerator();
    ComPtr<IMMDevice> endpoint;
    if (!enumerator ||
        FAILED(enumerator->GetDefaultAudioEndpoint(flowOf(microphone), eConsole, endpoint.GetAddressOf())))
        return {};

    QRVDeviceId identity;
    identity.id = narrowText(idOf(*endpoint.Get()).c_str(), CP_ACP);
    identity.isSystemDefault = readNames(*endpoint.Get(), identity);
    return identity;
}

bool isSpeakerAlias(const QRVDeviceId& speaker) {
    return std::ranges::any_of(kSpeakerAliases, [&](auto prefix) { return speaker.name.starts_with(prefix); });
}

template <typename Info>
bool enumerate(std::vector<std::shared_ptr<Info>>& list, bool microphone) {
    QRV_TRACE("win update %s list begin.\n", microphone ? "microphone" : "speaker");
    const auto endpoints = describeEndpoints(microphone);
    if (!endpoints) return false;

    const auto entry = [](int index, const QRVDeviceId& id) { return std::make_shared<Info>(Info{{index, id}}); };
    list = {entry(-1, defaultDeviceEntry(microphone))};
    for (int index = 0; const QRVDeviceId& endpoint : *endpoints) {
        if (microphone || !isSpeakerAlias(endpoint)) list.push_back(entry(index, endpoint));
        ++index;
    }
    QRV_TRACE("win update %s list end.\n", microphone ? "microphone" : "speaker");
    return true;
}

template <typename Info>
void markSystemDefault(std::vector<std::shared_ptr<Info>>& list, bool microphone) {
    const QRVDeviceId systemDefault = win_get_default_audio_endpoint_device(microphone);
    if (systemDefault.id.empty()) return;
    for (auto& entry : list) {
        entry = std::make_shared<Info>(*entry);  // An old entry may be in a host's hands.
        entry->deviceId.isSystemDefault = entry->deviceId.id == systemDefault.id;
    }
}

template <typename Info>
std::optional<Endpoints> identitiesFrom(bool (*update)(std::vector<std::shared_ptr<Info>>&)) {
    std::vector<std::shared_ptr<Info>> list;
    if (!update(list)) return std::nullopt;
    Endpoints identities;
    for (const auto& entry : list) identities.push_back(entry->deviceId);
    return identities;
}

std::optional<Endpoints> presentDevices(bool microphone) {
    return microphone ? identitiesFrom(update_microphone_list) : identitiesFrom(update_speaker_list);
}

std::optional<DevConf::Choice> storedChoice(bool microphone) {
    const DevConf stored = read_dev_set();
    const DevConf::Choice& choice = microphone ? stored.microphone : stored.speaker;
    if (choice.name.holds("") || choice.id.holds("") || choice.id.holds(kDefaultDeviceTag)) return std::nullopt;
    return choice;
}

/// Nothing when no device is stored, or when it is known to be gone.
std::optional<QRVDeviceId> storedDevice(bool microphone) {
    const auto choice = storedChoice(microphone);
    if (!choice) return std::nullopt;
    const auto present = presentDevices(microphone);
    if (!present) return QRVDeviceId{choice->name.text(), choice->name.text(), choice->id.text()};

    // Long ids can agree in all that is stored of them; the name may still tell them apart.
    std::optional<QRVDeviceId> found;
    for (const QRVDeviceId& device : *present) {
        if (!choice->id.holds(device.id)) continue;
        if (choice->name.holds(device.utf8Name)) return device;
        if (!found) found = device;
    }
    return found;
}

}  // namespace

QRVDeviceId defaultDeviceEntry(bool microphone) {
    return {"DEFAULT_DEVICE", microphone ? "default_mic_device" : "default_speaker_device", kDefaultDeviceTag};
}

bool win_update_microphone_list(NativeMicrophoneManager::InfoList& list) {
    return enumerate(list, true);
}

bool win_update_speaker_list(NativeSpeakerManager::InfoList& list) {
    return enumerate(list, false);
}

bool update_microphone_list(NativeMicrophoneManager::InfoList& list) {
    const bool updated = win_update_microphone_list(list);
    markSystemDefault(list, true);
    return updated;
}

bool update_speaker_list(NativeSpeakerManager::InfoList& list) {
    const bool updated = win_update_speaker_list(list);
    markSystemDefault(list, false);
    return updated;
}

QRVDeviceId win_get_default_audio_endpoint_device(bool microphone) {
    QRVDeviceId identity = describeDefaultEndpoint(microphone);
    QRV_TRACE("%s %s", microphone ? "mic" : "audio", identity.utf8Name.c_str());
    return identity;
}

void win_set_default_audio_endpoint_device(const std::string& id, bool microphone) {
    QRV_TRACE("%s %s", microphone ? "mic" : "audio", id.c_str());
    auto_job_queue cleanup(true);
    if (id.empty() || FAILED(enterCom(cleanup))) return;

    for (const auto& endpoint : activeEndpoints(microphone).value_or(std::vector<ComPtr<IMMDevice>>{})) {
        const std::wstring wideId = idOf(*endpoint.Get());
        if (narrowText(wideId.c_str()) != id) continue;
        if (const auto policy = create<IPolicyConfig>(CLSID_PolicyConfig, IID_IPolicyConfig))
            policy->SetDefaultEndpoint(wideId.c_str(), eConsole);
        return;
    }
}

bool hasStoredAudioDevice(bool microphone) {
    return storedChoice(microphone).has_value();
}

QRVDeviceId get_default_audio_endpoint_device(bool microphone, bool& defaultMode) {
    if (!defaultMode) {
        if (auto stored = storedDevice(microphone)) return *stored;
    }
    QRVDeviceId systemDefault = win_get_default_audio_endpoint_device(microphone);
    QRV_TRACE("get system default device %s\n", systemDefault.utf8Name.c_str());
    std::printf("set %s to default mode\n", sideName(microphone));
    defaultMode = true;
    write_dev_set(defaultDeviceEntry(microphone).utf8Name, kDefaultDeviceTag, microphone);
    return systemDefault;
}

void select_audio_device(const std::string& id, bool microphone, bool& defaultMode) {
    const auto present = presentDevices(microphone);
    if (!present) return;
    const auto device = std::ranges::find(*present, id, &QRVDeviceId::id);
    defaultMode = device == present->end();
    if (defaultMode) return;
    std::printf("set %s audio\n", sideName(microphone));
    write_dev_set(device->utf8Name, device->id, microphone);
}
