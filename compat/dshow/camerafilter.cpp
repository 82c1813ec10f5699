/*
 * Presents each camera as a DirectShow filter with one output pin that offers the camera's modes
 * as media types. `cameraDevices` makes the filters, a filter makes its pin anew on each
 * `EnumPins`, and the pin lists its formats through `mediaTypeOf`. The pin holds a reference to
 * its filter but the filter holds none to the pin, so no cycle keeps them alive.
 */
#include "dshow/camerafilter.h"

#include <new>

#include "camera/camera.h"
#include "dshow/comenumerator.h"
#include "system/comobject.h"

using Microsoft::WRL::ComPtr;

namespace compat {
namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

AM_MEDIA_TYPE* mediaTypeOf(const CameraMode& mode) {
    // Both blocks come from the COM task allocator, because by DirectShow's rules whoever receives
    // a media type frees it and its format with `CoTaskMemFree`.
    void* type = CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
    void* format = type ? CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)) : nullptr;
    if (!format) {
        CoTaskMemFree(type);
        return nullptr;
    }
    // The frame time is in units of 100 ns, cut to a whole number: 30000/1001 frames a second give
    // 333666. A rate with no positive numerator gives 0.
    new (format) VIDEOINFOHEADER{
        .AvgTimePerFrame = mode.rate.num > 0 ? kUnitsPerSecond * mode.rate.den / mode.rate.num : 0,
        .bmiHeader = {.biSize = sizeof(BITMAPINFOHEADER), .biWidth = mode.width, .biHeight = mode.height},
    };
    return new (type) AM_MEDIA_TYPE{FORMAT_VideoInfo, nullptr, sizeof(VIDEOINFOHEADER), static_cast<BYTE*>(format)};
}

class CapturePinProperties : public ComObject<IKsPropertySet> {
public:
    HRESULT Get(REFGUID set, DWORD property, void* /*instance*/, DWORD /*instanceSize*/, void* value, DWORD valueSize,
                DWORD* returned) override {
        if (set != AMPROPSETID_Pin || property != AMPROPERTY_PIN_CATEGORY) return E_NOTIMPL;
        if (!value || valueSize < sizeof(GUID)) return E_INVALIDARG;
        *static_cast<GUID*>(value) = PIN_CATEGORY_CAPTURE;
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
};

class CapturePin : public ComObject<IPin> {
public:
    CapturePin(ComPtr<IBaseFilter> filter, std::vector<CameraMode> modes)
        : filter_(std::move(filter)), modes_(std::move(modes)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Each query makes a new property object, which lives on through the caller's reference
        // once the temporary pointer is gone.
        if (iid == IID_IKsPropertySet) return makeCom<CapturePinProperties>()->QueryInterface(iid, object);
        return ComObject::QueryInterface(iid, object);
    }

    // The info carries a counted reference to the filter, which the caller must release.
    HRESULT QueryPinInfo(PIN_INFO* info) override {
        if (!info) return E_POINTER;
        *info = {ComPtr(filter_).Detach(), PINDIR_OUTPUT, L"Capture"};
        return S_OK;
    }

    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override {
        if (!types) return E_POINTER;
        *types = makeCom<ComEnumerator<IEnumMediaTypes, CameraMode, AM_MEDIA_TYPE>>(modes_, mediaTypeOf).Detach();
        return S_OK;
    }

private:
    const ComPtr<IBaseFilter> filter_;
    const std::vector<CameraMode> modes_;
};

class CameraFilter : public ComObject<IBaseFilter> {
public:
    explicit CameraFilter(std::vector<CameraMode> modes) : modes_(std::move(modes)) {}

    HRESULT EnumPins(IEnumPins** pins) override {
        if (!pins) return E_POINTER;
        const std::vector<ComPtr<IPin>> all{makeCom<CapturePin>(this, modes_)};
        // `pin` is a copy, so `Detach` gives away the copy's reference and the list keeps its own.
        const auto share = [](ComPtr<IPin> pin) { return pin.Detach(); };
        *pins = makeCom<ComEnumerator<IEnumPins, ComPtr<IPin>, IPin>>(all, share).Detach();
        return S_OK;
    }

private:
    const std::vector<CameraMode> modes_;
};

}  // namespace

std::vector<SystemDevice> cameraDevices() {
    std::vector<SystemDevice> devices;
    for (const Camera& camera : listCameras()) {
        devices.push_back({camera.name, camera.id, makeCom<CameraFilter>(camera.modes)});
    }
    return devices;
}

}  // namespace compat
