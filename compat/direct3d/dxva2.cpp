// DXVA2's device manager and decoder service.

#include <objbase.h>

#include <algorithm>
#include <list>

#include "direct3d/d3d9objects.h"
#include "direct3d/entrypoints.h"

namespace compat::d3d {
namespace {

/// Gives the caller a list that it frees with `CoTaskMemFree`.
template <typename Item, typename T, typename Convert = std::identity>
HRESULT handOutList(const std::vector<Item>& items, UINT* count, T** list, Convert convert = {}) {
    if (!count || !list) return E_POINTER;
    *list = static_cast<T*>(CoTaskMemAlloc(items.size() * sizeof(T)));
    // An allocation of zero bytes may return null, so null is a failure only when there are items.
    // An empty list succeeds with a count of 0.
    if (!*list && !items.empty()) return E_OUTOFMEMORY;
    // The conversion may be a function or a pointer to a member, as for the mode GUIDs, because
    // the algorithm calls it through std::invoke.
    std::ranges::transform(items, *list, convert);
    *count = static_cast<UINT>(items.size());
    return S_OK;
}

// Answers from the adapter of the device it was made for, which it keeps alive even if the manager
// is later reset to another.
class DecoderService : public Object<IDirectXVideoDecoderService> {
public:
    explicit DecoderService(ComPtr<Device9> device) : device_(std::move(device)) {}

    HRESULT CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL /*pool*/,
                          DWORD /*usage*/, DWORD /*type*/, IDirect3DSurface9** surfaces,
                          HANDLE* sharedHandle) override {
        RETURN_INJECTED_FAILURE();
        if (!surfaces || sharedHandle || !Pixels::canHold(format, width, height)) return D3DERR_INVALIDCALL;
        // One surface is made beyond the back buffers: a count of 3 fills 4 entries, and the
        // caller's array must have room for them. Each entry carries a reference that the caller
        // must release.
        std::generate_n(surfaces, backBuffers + 1,
                        [&] { return makeCom<Surface9>(device_.Get(), format, width, height).Detach(); });
        return S_OK;
    }

    HRESULT GetDecoderDeviceGuids(UINT* count, GUID** modes) override {
        RETURN_INJECTED_FAILURE();
        return handOutList(adapter().modes, count, modes, &EmulatedAdapter::DecoderMode::guid);
    }

    HRESULT GetDecoderRenderTargets(REFGUID mode, UINT* count, D3DFORMAT** formats) override {
        RETURN_INJECTED_FAILURE();
        return handOutList(fourccsOf(adapter(), mode), count, formats, [](DWORD fourcc) { return D3DFORMAT(fourcc); });
    }

    HRESULT GetDecoderConfigurations(REFGUID mode, const DXVA2_VideoDesc* description, void* /*reserved*/, UINT* count,
                                     DXVA2_ConfigPictureDecode** configs) override {
        RETURN_INJECTED_FAILURE();
        return decodes(mode, description) ? handOutList(adapter().configs, count, configs) : D3DERR_INVALIDCALL;
    }

    HRESULT CreateVideoDecoder(REFGUID mode, const DXVA2_VideoDesc* description,
                               const DXVA2_ConfigPictureDecode* config, IDirect3DSurface9** surfaces, UINT surfaceCount,
                               IDirectXVideoDecoder** decoder) override {
        RETURN_INJECTED_FAILURE();
        // The surfaces are not examined or kept; there only has to be an array and a count above
        // zero.
        if (!decodes(mode, description) || !config || !surfaces || surfaceCount == 0) return D3DERR_INVALIDCALL;
        return handOut(makeCom<Object<IDirectXVideoDecoder>>(), decoder);
    }

private:
    const EmulatedAdapter& adapter() const { return *device_->adapter; }

    bool decodes(REFGUID mode, const DXVA2_VideoDesc* description) const {
        // The description is tested first, so null simply counts as not decodable.
        return description && decodesInto(adapter(), mode, description->Format);
    }

    const ComPtr<Device9> device_;
};

// Shares a device between threads through handles. ResetDevice must come first; then a handle is
// opened, used to get a service, and closed. After a reset to another device, earlier handles
// still exist but report that they are out of date.
class DeviceManager : public Object<IDirect3DDeviceManager9> {
public:
    // The same for every manager, so it shows only that the caller passes on the token it was
    // given.
    static constexpr UINT kResetToken = 1;

    HRESULT ResetDevice(IDirect3DDevice9* device, UINT resetToken) override {
        RETURN_INJECTED_FAILURE();
        if (!device || resetToken != kResetToken) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // Open handles hold their own references to the old device. It therefore stays alive, and
        // test can tell it from the new one.
        device_ = static_cast<Device9*>(device);
        return S_OK;
    }

    HRESULT OpenDeviceHandle(HANDLE* handle) override {
        RETURN_INJECTED_FAILURE();
        std::lock_guard lock(mutex_);
        // Before the first ResetDevice there is nothing to open a handle on.
        if (!handle || !device_) return E_INVALIDARG;
        *handle = std::addressof(handles_.emplace_back(device_));
        return S_OK;
    }

    HRESULT CloseDeviceHandle(HANDLE handle) override {
        std::lock_guard lock(mutex_);
        const auto open = find(handle);
        if (open == handles_.end()) return E_INVALIDARG;
        // Drops the reference to the entry's device, and the handle is not found from then on.
        handles_.erase(open);
        return S_OK;
    }

    HRESULT TestDevice(HANDLE handle) override {
        RETURN_INJECTED_FAILURE();
        std::lock_guard lock(mutex_);
        return test(handle);
    }

    HRESULT GetVideoService(HANDLE handle, REFIID iid, void** service) override {
        RETURN_INJECTED_FAILURE();
        std::lock_guard lock(mutex_);
        // Calls test and not TestDevice, because mutex_ is already held and must not be locked
        // twice by one thread.
        const HRESULT state = test(handle);
        // The service lives on only through the reference that QueryInterface gives out. If the
        // interface is refused, the temporary pointer destroys it.
        return FAILED(state) ? state : makeCom<DecoderService>(device_)->QueryInterface(iid, service);
    }

private:
    /// A handle is the address of its entry, which holds the device that it was opened on.
    using Handles = std::list<ComPtr<Device9>>;

    Handles::iterator find(HANDLE handle) {
        // The handle is only compared and never followed, so a closed or invalid one is simply not
        // found.
        return std::ranges::find_if(handles_, [&](const auto& entry) { return std::addressof(entry) == handle; });
    }

    // The caller must hold mutex_, since both the handles and the current device are read.
    HRESULT test(HANDLE handle) {
        const auto open = find(handle);
        if (open == handles_.end()) return E_INVALIDARG;
        // A handle opened on device A gives DXVA2_E_NEW_VIDEO_DEVICE after a reset to B. The
        // caller then closes it and opens another, which refers to B.
        return open->Get() == device_.Get() ? S_OK : DXVA2_E_NEW_VIDEO_DEVICE;
    }

    std::mutex mutex_;
    ComPtr<Device9> device_;
    // A list, because handles are the addresses of its entries: adding or erasing one leaves the
    // others in place, whereas a growing vector would move them.
    Handles handles_;
};

}  // namespace

HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** manager) {
    RETURN_INJECTED_FAILURE();
    if (!resetToken) return E_POINTER;
    *resetToken = DeviceManager::kResetToken;
    return handOut(makeCom<DeviceManager>(), manager);
}

}  // namespace compat::d3d
