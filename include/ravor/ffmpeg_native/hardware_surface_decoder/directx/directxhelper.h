#pragma once

#include <d3d9.h>
#include <ravor/export.h>

/// Direct3D 9 devices for video work. Any thread may call these.
namespace DXHelper {

/// A multithreaded device on the default adapter, or null. `dll` is the loaded D3D9.DLL, and `d3dai` may be null.
/// The caller releases the device and also `*d3d9`, which stays set when only the device could not be made.
RAVOR_API IDirect3DDevice9* CreateDevice9(HMODULE dll, IDirect3D9** d3d9, D3DADAPTER_IDENTIFIER9* d3dai = nullptr);

/// The same with Direct3D 9Ex, whose surfaces can be shared with other devices.
RAVOR_API IDirect3DDevice9* CreateDevice9Ex(HMODULE dll, IDirect3D9Ex** d3d9ex,
                                            D3DADAPTER_IDENTIFIER9* d3dai = nullptr);

/// The name of a graphics vendor by its PCI id, or "Unknown".
RAVOR_API const char* vendorName(unsigned id);

}  // namespace DXHelper
