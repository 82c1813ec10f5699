// Direct3D 9, its device and its surfaces.

#include "direct3d/d3d9objects.h"
#include "direct3d/entrypoints.h"

namespace compat::d3d {
namespace {

// Stateless: adapters are looked up by index at each call, and a created device takes its own
// share of the adapter. One class serves both the plain and the extended interface.
class Direct3D9 : public Object<IDirect3D9Ex, IDirect3D9> {
public:
    HRESULT GetAdapterIdentifier(UINT index, DWORD /*flags*/, D3DADAPTER_IDENTIFIER9* identifier) override {
        RETURN_INJECTED_FAILURE();
        const Adapter adapter = adapterAt(index);
        // An index with no adapter gives null, which is how a caller's loop over the adapters
        // ends.
        if (!adapter || !identifier) return D3DERR_INVALIDCALL;
        *identifier = {.VendorId = adapter->vendorId, .DeviceId = adapter->deviceId, .Revision = adapter->revision};
        // string::copy writes no terminator. The assignment above zeroed the array, and leaving
        // out its last byte keeps it terminated: 512 bytes take at most 511 characters.
        adapter->description.copy(identifier->Description, sizeof identifier->Description - 1);
        return S_OK;
    }

    HRESULT CreateDevice(UINT index, D3DDEVTYPE /*type*/, HWND /*window*/, DWORD /*behaviour*/,
                         D3DPRESENT_PARAMETERS* present, IDirect3DDevice9** device) override {
        RETURN_INJECTED_FAILURE();
        return create(index, present, device);
    }

    HRESULT CreateDeviceEx(UINT index, D3DDEVTYPE /*type*/, HWND /*window*/, DWORD /*behaviour*/,
                           D3DPRESENT_PARAMETERS* present, D3DDISPLAYMODEEX* /*fullScreenMode*/,
                           IDirect3DDevice9Ex** device) override {
        RETURN_INJECTED_FAILURE();
        return create(index, present, device);
    }

private:
    template <typename Interface>
    static HRESULT create(UINT index, const D3DPRESENT_PARAMETERS* present, Interface** device) {
        if (!present) return D3DERR_INVALIDCALL;
        Adapter adapter = adapterAt(index);
        if (!adapter) return D3DERR_NOTAVAILABLE;
        // The type of the caller's pointer decides whether the device is extended: CreateDevice
        // makes a plain one and CreateDeviceEx an extended one.
        return handOut(makeCom<Device9>(std::move(adapter), std::is_same_v<Interface, IDirect3DDevice9Ex>), device);
    }
};

}  // namespace

HRESULT Device9::QueryInterface(REFIID iid, void** object) {
    // The class always implements the extended interface, so a plain device has to hide it. Asking
    // the base for GUID_NULL instead makes the query fail in the usual way.
    return Object::QueryInterface(iid == IDirect3DDevice9Ex::kIid && !extended_ ? GUID_NULL : iid, object);
}

HRESULT Device9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL /*pool*/,
                                             IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    RETURN_INJECTED_FAILURE();
    // Sharing is not offered, so even a handle pointer to a null handle is refused.
    if (sharedHandle || !Pixels::canHold(format, width, height)) return D3DERR_INVALIDCALL;
    return handOut(makeCom<Surface9>(this, format, width, height), surface);
}

HRESULT Surface9::GetDesc(D3DSURFACE_DESC* description) {
    if (!description) return D3DERR_INVALIDCALL;
    *description = {D3DFORMAT(pixels_.format()), UINT(pixels_.width()), UINT(pixels_.height())};
    return S_OK;
}

HRESULT Surface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD /*flags*/) {
    RETURN_INJECTED_FAILURE();
    // Only the whole surface can be locked; any rectangle is refused, even one that covers
    // everything.
    if (!locked || rect) return D3DERR_INVALIDCALL;
    *locked = {pixels_.pitch(), pixels_.lock()};
    // A null pointer from lock() becomes an error, and UnlockRect likewise reports an unlock that
    // fails.
    return locked->pBits ? S_OK : D3DERR_INVALIDCALL;
}

IDirect3D9* Direct3DCreate9(UINT /*sdkVersion*/) {
    // The function returns a bare pointer, so null is its only sign of failure. Detach leaves the
    // reference to the caller, who must release it.
    return FAILED(injectedResult(__func__)) ? nullptr : makeCom<Direct3D9>().Detach();
}

HRESULT Direct3DCreate9Ex(UINT /*sdkVersion*/, IDirect3D9Ex** direct3d) {
    RETURN_INJECTED_FAILURE();
    return handOut(makeCom<Direct3D9>(), direct3d);
}

}  // namespace compat::d3d
