/*
 * Declares the Direct3D 9 device and surface, which the DXVA2 code uses too. A device carries its
 * emulated adapter, from which the decoder service reads modes and configurations. A surface owns
 * a single picture and holds its device, and locking goes straight to that picture.
 */
#pragma once

#include <d3d9.h>

#include "direct3d/emulation.h"
#include "direct3d/pixels.h"

namespace compat::d3d {

class Device9 : public Object<IDirect3DDevice9Ex, IDirect3DDevice9> {
public:
    /// Only an `extended` device can be asked for `IDirect3DDevice9Ex`.
    Device9(Adapter adapter, bool extended) : adapter(std::move(adapter)), extended_(extended) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;

    const Adapter adapter;

private:
    const bool extended_;
};

class Surface9 : public Object<IDirect3DSurface9> {
public:
    Surface9(Device9* device, D3DFORMAT format, UINT width, UINT height)
        : device_(device), pixels_(format, width, height) {}

    HRESULT GetDesc(D3DSURFACE_DESC* description) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override { return pixels_.unlock() ? S_OK : D3DERR_INVALIDCALL; }

    // The cast is unchecked, so the surface must not be null and must be a Surface9.
    static Pixels& pixelsOf(IDirect3DSurface9* surface) { return static_cast<Surface9*>(surface)->pixels_; }

private:
    const ComPtr<Device9> device_;
    Pixels pixels_;
};

}  // namespace compat::d3d
