#include "ffmpeg_native/dshowaudiodevices.h"

#include <compat/audio.h>
#include <dshow.h>
#include <vuder/log.h>
#include <wrl/client.h>

#include <cstdio>
#include <optional>

#include "utils/ffmpeghandles.h"
#include "utils/widetext.h"

using Microsoft::WRL::ComPtr;

namespace {

const char* explainCreationFailure(HRESULT result) {
    switch (result) {
        case REGDB_E_CLASSNOTREG: return "class not reg";
        case CLASS_E_NOAGGREGATION: return "class no agg";
        case E_NOINTERFACE: return "class not a interface";
        case E_POINTER: return "&devenum is null";
        default: return "unknown error";
    }
}

ComPtr<IEnumMoniker> enumerateMicrophones() {
    ComPtr<ICreateDevEnum> system;
    const HRESULT result =
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(system.GetAddressOf()));
    if (FAILED(result)) {
        QRV_ERROR("Could not enumerate system devices.ret:%u, %x\n", unsigned(result), unsigned(result));
        QRV_ERROR("%s\n", explainCreationFailure(result));
        return nullptr;
    }
    ComPtr<IEnumMoniker> monikers;
    if (system->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.GetAddressOf(), 0) == S_OK)
        return monikers;
    QRV_ERROR("Could not enumerate %s devices (or none found).\n", "audio only");
    return nullptr;
}

std::optional<std::string> friendlyNameOf(IMoniker& moniker) {
    ComPtr<IPropertyBag> properties;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(moniker.BindToStorage(nullptr, nullptr, IID_PPV_ARGS(properties.GetAddressOf()))) ||
        FAILED(properties->Read(L"FriendlyName", &value, nullptr)))
        return std::nullopt;
    std::string name = narrowText(value.bstrVal);
    VariantClear(&value);
    return name;
}

void printListing(const char* option, const std::string& url) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, option, "true", 0);
    AVFormatContext* context = nullptr;
    std::printf("==dshow Device Info===\n");
    avformat_open_input(&context, url.c_str(), compat::microphoneInputFormat(), &options);
    std::printf("=============================\n");
    avformat_close_input(&context);
    av_dict_free(&options);
}

}  // namespace

std::string dshow_device_name(const std::string& name) {
    const auto monikers = enumerateMicrophones();
    if (!monikers) return {};

    std::string match;
    ComPtr<IMoniker> moniker;
    while (match.empty() && monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        const auto friendlyName = friendlyNameOf(*moniker.Get());
        if (!friendlyName) continue;
        QRV_TRACE("dshow mic name %s", friendlyName->c_str());
        if (name.starts_with(*friendlyName)) match = *friendlyName;
    }
    QRV_TRACE("found dshow mic name %s", match.c_str());
    return match;
}

void list_devices() {
    printListing("list_devices", "audio=dummy");
}

void list_options(const std::string& url) {
    printListing("list_options", url);
}
