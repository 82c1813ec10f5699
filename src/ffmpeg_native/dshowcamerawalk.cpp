#include "ffmpeg_native/dshowcamerawalk.h"

#include <dvdmedia.h>
#include <vuder/log.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "ffmpeg_native/navtive_device_helper.h"
#include "utils/widetext.h"

using Microsoft::WRL::ComPtr;

namespace {

using Detail = WinNativeCameraSupportParamDetail;

constexpr size_t kLongestName = 63;
constexpr size_t kLongestId = 255;

/// A call needs no more, and a faster mode costs light and USB bandwidth.
constexpr int kBestFrameRate = 30;

/// An enumerator that keeps succeeding without handing anything out is given up on.
constexpr int kMostEmptyAnswers = 64;

struct DeleteMediaType {
    void operator()(AM_MEDIA_TYPE* type) const {
        if (type->cbFormat != 0) CoTaskMemFree(type->pbFormat);
        if (type->pUnk) type->pUnk->Release();
        CoTaskMemFree(type);
    }
};

struct VideoFormat {
    int32_t width;
    int32_t height;
    int32_t frameInterval;  ///< In units of 100 ns.
};

std::string cutText(const wchar_t* text, size_t longest, UINT codePage) {
    return text ? narrowText(std::wstring(text).substr(0, longest).c_str(), codePage) : "";
}

template <typename Header>
std::optional<VideoFormat> readFormatBlock(const AM_MEDIA_TYPE& type) {
    if (type.cbFormat < sizeof(Header) || !type.pbFormat) return std::nullopt;
    Header header;
    std::memcpy(&header, type.pbFormat, sizeof header);
    return VideoFormat{header.bmiHeader.biWidth, header.bmiHeader.biHeight,
                       static_cast<int32_t>(header.AvgTimePerFrame)};
}

std::optional<VideoFormat> videoFormatOf(const AM_MEDIA_TYPE& type) {
    if (type.formattype == FORMAT_VideoInfo) return readFormatBlock<VIDEOINFOHEADER>(type);
    if (type.formattype == FORMAT_VideoInfo2) return readFormatBlock<VIDEOINFOHEADER2>(type);
    return std::nullopt;
}

/// 0 for an interval that no camera can be asked for.
int frameRateOf(int32_t interval) {
    return interval > 0 ? static_cast<int>(std::lround(10'000'000.0 / interval)) : 0;
}

/// Appends a copy of `detail`, which describes the pin, for each of its video formats.
void walkMediaTypes(IEnumMediaTypes& types, Detail detail, std::vector<Detail>& details) {
    types.Reset();
    for (int emptyAnswers = 0; emptyAnswers < kMostEmptyAnswers;) {
        AM_MEDIA_TYPE* next = nullptr;
        if (types.Next(1, &next, nullptr) != S_OK) return;
        const std::unique_ptr<AM_MEDIA_TYPE, DeleteMediaType> type(next);
        if (!type) {
            ++emptyAnswers;
            continue;
        }
        ++detail.param_index;
        const auto format = videoFormatOf(*type);
        if (!format) {
            QRV_DETAIL("\tNo find\n");
            continue;
        }
        detail.param_width = format->width;
        detail.param_height = format->height;
        detail.param_fps = frameRateOf(format->frameInterval);
        if (detail.param_fps > 0) details.push_back(detail);
    }
}

/// False for a pin that is passed over, and so takes no index.
bool walkPin(IPin& pin, int pinIndex, std::vector<Detail>& details) {
    PIN_INFO info{};
    if (const HRESULT result = pin.QueryPinInfo(&info); FAILED(result)) {
        QRV_WARN("IPin::QueryPinInfo fail: %d, pin: %d\n", result, pinIndex);
        return false;
    }
    ComPtr<IBaseFilter> filterOfPin;
    filterOfPin.Attach(info.pFilter);

    Detail detail;
    detail.pin_index = pinIndex;
    detail.pin_ach_name = narrowText(info.achName, CP_ACP);
    QRV_DETAIL("pin info achName: %s, pin: %d\n", detail.pin_ach_name.c_str(), pinIndex);
    if (const HRESULT result = get_pin_category(&pin, &detail.pin_category); FAILED(result)) {
        QRV_WARN("get pin category fail: %d, pin: %d\n", result, pinIndex);
    }
    detail.pin_category_str = guid_to_string(detail.pin_category);

    if (info.dir != PINDIR_OUTPUT) return false;
    if (detail.pin_category == PIN_CATEGORY_CAPTURE) QRV_DETAIL("is capture pin!!\n");

    ComPtr<IEnumMediaTypes> types;
    if (const HRESULT result = pin.EnumMediaTypes(types.GetAddressOf()); FAILED(result)) {
        QRV_WARN("IPin::EnumMediaTypes wrong: %d, pin: %d\n", result, pinIndex);
        return false;
    }
    walkMediaTypes(*types.Get(), detail, details);
    return true;
}

std::vector<Detail> walkPins(IEnumPins& pins) {
    std::vector<Detail> details;
    pins.Reset();
    for (int pinIndex = 0, emptyAnswers = 0; emptyAnswers < kMostEmptyAnswers;) {
        ComPtr<IPin> pin;
        const HRESULT result = pins.Next(1, pin.GetAddressOf(), nullptr);
        if (result != S_OK) break;
        if (!pin) {
            QRV_WARN("IPin::Next wrong: %d, pin: %d\n", result, pinIndex);
            ++emptyAnswers;
        } else if (walkPin(*pin.Get(), pinIndex, details)) {
            ++pinIndex;
        }
    }
    return details;
}

/// The capture pins speak for the camera; without any, the preview pins; without those, whichever kind came first.
GUID leadingCategory(const std::vector<Detail>& details) {
    for (const GUID& category : {PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW}) {
        if (std::ranges::find(details, category, &Detail::pin_category) != details.end()) return category;
    }
    return details.empty() ? GUID_NULL : details.front().pin_category;
}

/// The highest rate up to the best one wins, else the lowest.
bool isBetterRate(int a, int b) {
    return a <= kBestFrameRate && b <= kBestFrameRate ? a > b : a < b;
}

/// One mode for each size, the largest first.
std::vector<NativeCameraSupportParam> modesOf(const std::vector<Detail>& details) {
    using Mode = NativeCameraSupportParam;
    const GUID category = leadingCategory(details);
    std::vector<Mode> modes;
    for (const Detail& detail : details) {
        if (detail.pin_category != category) continue;
        modes.push_back({detail.param_fps, {detail.param_width, detail.param_height}, LMPixelFormatNone});
    }
    std::ranges::stable_sort(modes, [](const Mode& a, const Mode& b) {
        const int order = a.compareSize(b);
        return order != 0 ? order > 0 : isBetterRate(a.fps, b.fps);
    });
    const auto rest = std::ranges::unique(modes, [](const Mode& a, const Mode& b) { return a.compareSize(b) == 0; });
    modes.erase(rest.begin(), rest.end());
    return modes;
}

bool readName(IMoniker& moniker, NativeCameraInfo& camera) {
    ComPtr<IPropertyBag> bag;
    HRESULT result =
        moniker.BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()));
    if (FAILED(result)) {
        QRV_WARN("IMoniker::BindToStorage fail: %d, device: %d\n", result, camera.index);
        return false;
    }
    VARIANT name;
    VariantInit(&name);
    result = bag->Read(L"FriendlyName", &name, nullptr);
    if (FAILED(result)) {
        QRV_WARN("device has no FriendlyName: %d, device: %d\n", result, camera.index);
        return false;
    }
    camera.device_name = cutText(name.bstrVal, kLongestName, CP_ACP);
    camera.device_name_utf8 = cutText(name.bstrVal, kLongestName, CP_UTF8);
    VariantClear(&name);
    QRV_TRACE("get camera [ %d ], device_name(FriendlyName): %s", camera.index, camera.device_name.c_str());
    return true;
}

void readId(IMoniker& moniker, NativeCameraInfo& camera) {
    LPOLESTR displayName = nullptr;
    if (const HRESULT result = moniker.GetDisplayName(nullptr, nullptr, &displayName); FAILED(result)) {
        QRV_WARN("device has no DisplayName: %d, device: %d\n", result, camera.index);
    } else {
        camera.device_id = cutText(displayName, kLongestId, CP_ACP);
    }
    CoTaskMemFree(displayName);
    QRV_TRACE("get camera [ %d ], device_id(MonikerName): %s", camera.index, camera.device_id.c_str());
}

bool readModes(IMoniker& moniker, NativeCameraInfo& camera, bool logDetail) {
    ComPtr<IBaseFilter> filter;
    HRESULT result =
        moniker.BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    if (!filter) {
        QRV_WARN("IMoniker::BindToObject fail: %d, device: %d\n", result, camera.index);
        return false;
    }
    ComPtr<IEnumPins> pins;
    result = filter->EnumPins(pins.GetAddressOf());
    if (FAILED(result)) {
        QRV_WARN("IBaseFilter::EnumPins fail: %d, device: %d\n", result, camera.index);
        return false;
    }
    const std::vector<Detail> details = walkPins(*pins.Get());
    if (logDetail) {
        for (const Detail& detail : details) QRV_DETAIL("print camera param detail: %s\n", detail.toString().c_str());
    }
    camera.params = modesOf(details);
    return true;
}

std::optional<NativeCameraList> walkSystemCameras(bool logDetail) {
    auto_job_queue cleanUp(true);
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result)) {
        QRV_ERROR("CoInitializeEx fail: %d, update exit.\n", result);
        return std::nullopt;
    }
    cleanUp.add_job(CoUninitialize);

    ComPtr<ICreateDevEnum> devices;
    result = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(devices.GetAddressOf()));
    if (FAILED(result)) {
        QRV_ERROR("CoCreateInstance fail: %d, update exit.\n", result);
        return std::nullopt;
    }
    ComPtr<IEnumMoniker> monikers;
    result = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.GetAddressOf(), 0);
    if (result != S_OK) {
        QRV_ERROR("CreateClassEnumerator fail: %d, update exit.\n", result);
        return std::nullopt;
    }
    return describeCameras(*monikers.Get(), logDetail);
}

}  // namespace

void win_update_device_info_list(NativeCameraList& cameras, bool logDetail) {
    QRV_TRACE("win update camera list begin.\n");
    auto found = walkSystemCameras(logDetail);
    if (!found) return;
    cameras = std::move(*found);
    QRV_TRACE("win update camera list end.\n");
}

NativeCameraList describeCameras(IEnumMoniker& monikers, bool logDetail) {
    NativeCameraList cameras;
    for (ComPtr<IMoniker> moniker; monikers.Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK && moniker;) {
        auto camera = std::make_shared<NativeCameraInfo>();
        camera->index = static_cast<int32_t>(cameras.size());
        if (!readName(*moniker.Get(), *camera)) continue;
        readId(*moniker.Get(), *camera);
        if (readModes(*moniker.Get(), *camera, logDetail)) cameras.push_back(std::move(camera));
    }
    return cameras;
}

HRESULT get_pin_category(IPin* pin, GUID* category) {
    ComPtr<IKsPropertySet> properties;
    const HRESULT result = pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(properties.GetAddressOf()));
    if (FAILED(result)) return result;
    DWORD returned = 0;
    return properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category, sizeof(GUID), &returned);
}

std::string guid_to_string(const GUID& guid) {
    const auto& tail = guid.Data4;
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
    return text;
}

std::string WinNativeCameraSupportParamDetail::toString() const {
    std::ostringstream text;
    text << "device_pix_fmt: " << device_pix_fmt << ", device_pix_fmt_guid_str: " << device_pix_fmt_guid_str
         << ", pin_index: " << pin_index << ", pin_category_str: " << pin_category_str
         << ", pin_ach_name: " << pin_ach_name << ", param_index: " << param_index << ", param_width: " << param_width
         << ", param_height: " << param_height << ", param_fps: " << param_fps << '\n';
    return text.str();
}
