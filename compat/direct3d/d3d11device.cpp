// The Direct3D 11 device, its immediate context and its textures.

#include "direct3d/d3d11objects.h"
#include "direct3d/entrypoints.h"

namespace compat::d3d {
namespace {

constexpr UINT kMaxArraySize = 2048;

// Has no state of its own: locks belong to the Pixels of a slice, and conversion settings to the
// video processor that is passed in.
class Context : public Faceted<Object<ID3D11DeviceContext>, VideoContext> {
public:
    void CopySubresourceRegion(ID3D11Resource* target, UINT targetSlice, UINT x, UINT y, UINT z, ID3D11Resource* source,
                               UINT sourceSlice, const D3D11_BOX* box) override {
        Pixels* const from = Texture::slice(source, sourceSlice);
        Pixels* const to = Texture::slice(target, targetSlice);
        // Only a whole slice is copied, to the target's origin. Other requests, and slices that do
        // not exist, are ignored, since the call has no result to report them with.
        if (from && to && x == 0 && y == 0 && z == 0 && !box) to->copyFrom(*from);
    }

    HRESULT Map(ID3D11Resource* resource, UINT slice, D3D11_MAP access, UINT /*flags*/,
                D3D11_MAPPED_SUBRESOURCE* mapped) override {
        RETURN_INJECTED_FAILURE();
        Pixels* const pixels = Texture::slice(resource, slice);
        if (!pixels || !mapped) return E_INVALIDARG;
        const D3D11_TEXTURE2D_DESC& description = static_cast<Texture*>(resource)->description;
        const UINT needed = access == D3D11_MAP_READ ? D3D11_CPU_ACCESS_READ : D3D11_CPU_ACCESS_WRITE;
        // Only staging textures can be mapped, and only with the CPU access they were created for.
        // D3D11_MAP_READ on a texture that has just D3D11_CPU_ACCESS_WRITE gives E_INVALIDARG.
        if (description.Usage != D3D11_USAGE_STAGING || !(description.CPUAccessFlags & needed)) return E_INVALIDARG;

        *mapped = {pixels->lock(), static_cast<UINT>(pixels->pitch())};
        // When the slice cannot be locked, mapped has still been written, with a null pData. A
        // successful Map needs an Unmap of the same slice to unlock it.
        return mapped->pData ? S_OK : DXGI_ERROR_INVALID_CALL;
    }

    void Unmap(ID3D11Resource* resource, UINT slice) override {
        if (Pixels* const pixels = Texture::slice(resource, slice)) pixels->unlock();
    }
};

// Joins the general and the video side of a device in one object. VideoDevice does the video work
// and asks back through adapter() for what the emulated adapter can decode.
class Device : public Faceted<Object<ID3D11Device>, VideoDevice, ID3D10Multithread, IDXGIDevice> {
public:
    explicit Device(Adapter adapter) : adapter_(std::move(adapter)) {}

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* description, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture2D** texture) override {
        RETURN_INJECTED_FAILURE();
        // Accepts one mip level, one sample, 1 to 2048 slices and no initial data. A staging
        // texture must have no bind flags. A format without a Pixels equivalent turns into 0,
        // which canHold is there to refuse.
        if (!description || initialData || description->MipLevels != 1 || description->SampleDesc.Count != 1 ||
            description->ArraySize == 0 || description->ArraySize > kMaxArraySize ||
            (description->Usage == D3D11_USAGE_STAGING && description->BindFlags != 0) ||
            !Pixels::canHold(pixelsFormatOf(description->Format), description->Width, description->Height)) {
            return E_INVALIDARG;
        }
        return handOut(makeCom<Texture>(this, *description), texture);
    }

    // Every call hands out the same context, made together with the device.
    void GetImmediateContext(ID3D11DeviceContext** context) override { handOut(context_, context); }
    // Returns the previous setting, as the interface requires. The exchange reads and writes in
    // one step, so concurrent callers each see a consistent old value.
    BOOL SetMultithreadProtected(BOOL protect) override { return protected_.exchange(protect); }

    HRESULT GetAdapter(IDXGIAdapter** adapter) override {
        RETURN_INJECTED_FAILURE();
        // Makes a new wrapper on each call, so two results for one device are different objects
        // around the same emulated adapter.
        return handOut(makeCom<DxgiAdapter>(adapter_), adapter);
    }

private:
    const EmulatedAdapter& adapter() const override { return *adapter_; }

    const Adapter adapter_;
    const ComPtr<Context> context_ = makeCom<Context>();
    std::atomic<BOOL> protected_{FALSE};
};

/// Null for one of the machine's own adapters, which have no Direct3D.
Adapter emulationOf(IDXGIAdapter* adapter) {
    if (!adapter) return adapterAt(0);
    // The pointer may come from another implementation of the interface, so the type has to be
    // checked at run time.
    const auto* emulated = dynamic_cast<DxgiAdapter*>(adapter);
    return emulated ? emulated->adapter : nullptr;
}

}  // namespace

DWORD pixelsFormatOf(DXGI_FORMAT format) {
    switch (format) {
        case DXGI_FORMAT_B8G8R8A8_UNORM: return D3DFMT_A8R8G8B8;
        case DXGI_FORMAT_NV12: return kNV12;
        case DXGI_FORMAT_P010: return kP010;
        case DXGI_FORMAT_P016: return kP016;
        default: return 0;
    }
}

Texture::Texture(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& description)
    : description(description), device_(device) {
    // Each slice gets its own Pixels of the full width and height, built in place.
    while (slices_.size() < description.ArraySize) {
        slices_.emplace_back(pixelsFormatOf(description.Format), description.Width, description.Height);
    }
}

Pixels* Texture::slice(ID3D11Resource* resource, UINT index) {
    auto* const texture = static_cast<Texture*>(resource);
    // With four slices, indexes 0 to 3 are valid and 4 gives null. The cast requires that a
    // resource which is not null is a Texture.
    return texture && index < texture->slices_.size() ? &texture->slices_[index] : nullptr;
}

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE /*software*/, UINT flags,
                          const D3D_FEATURE_LEVEL* /*levels*/, UINT /*levelCount*/, UINT /*sdkVersion*/,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* /*level*/, ID3D11DeviceContext** context) {
    RETURN_INJECTED_FAILURE();
    // A given adapter goes with the unknown driver type, and no adapter with the hardware type. A
    // given adapter with D3D_DRIVER_TYPE_HARDWARE is refused.
    if (type != (adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE)) return E_INVALIDARG;
    if (flags & D3D11_CREATE_DEVICE_DEBUG) return DXGI_ERROR_SDK_COMPONENT_MISSING;
    Adapter emulated = emulationOf(adapter);
    if (!emulated) return DXGI_ERROR_UNSUPPORTED;

    const auto created = makeCom<Device>(std::move(emulated));
    if (context) created->GetImmediateContext(context);
    // A caller may pass no device pointer just to learn whether creation would work, and gets
    // S_FALSE. The context, if asked for, has been handed out by then.
    return device ? handOut(created, device) : S_FALSE;
}

}  // namespace compat::d3d
