/*
 * Declares the functions through which callers obtain the emulated Direct3D 11, Direct3D 9 and
 * DXVA objects, with the parameters of their Windows namesakes.
 */
#pragma once

// What d3d11.dll, d3d9.dll and dxva2.dll export.

#include <d3d11.h>
#include <dxva2api.h>
#include <dxvahd.h>

namespace compat::d3d {

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);

IDirect3D9* Direct3DCreate9(UINT sdkVersion);
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3d);

HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** manager);
// `device` must be one of the emulation's own, and `plugin` must be null: a software plug-in is
// refused with `E_INVALIDARG`.
HRESULT DXVAHD_CreateDevice(IDirect3DDevice9Ex* device, const DXVAHD_CONTENT_DESC* content, DXVAHD_DEVICE_USAGE usage,
                            PDXVAHDSW_Plugin plugin, IDXVAHD_Device** videoDevice);

}  // namespace compat::d3d
