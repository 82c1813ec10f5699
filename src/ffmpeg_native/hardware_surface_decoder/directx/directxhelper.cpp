/*
 * Creates Direct3D 9 devices from a library that the caller has loaded, and names adapter vendors.
 * Both creators find their entry point by name, store the Direct3D object through the caller's
 * pointer, read the identifier of the default adapter if asked, and then make a tiny windowed
 * device. They return null on failure, though the Direct3D object may already be stored by then. A
 * returned device carries a reference that the caller must release, and the library has to stay
 * loaded until it is gone.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/directxhelper.h>
#include <vuder/log.h>

#include <algorithm>

#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"

namespace {

constexpr char kLogTag[] = "DirectX";
// The first flag makes the device usable from several threads. The second stops Direct3D from
// lowering the floating-point precision of the calling thread.
constexpr DWORD kCommonBehaviour = D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;

struct Vendor {
    unsigned id;
    const char* name;
};

constexpr Vendor kVendors[] = {
    {0x1002, "ATI"},   {0x10DE, "NVIDIA"},      {0x1106, "VIA"},
    {0x8086, "Intel"}, {0x5333, "S3 Graphics"}, {0x4D4F4351, "Qualcomm"},
};

/// The device never presents anything, but cannot be made without a window and a back buffer.
D3DPRESENT_PARAMETERS presentParameters() {
    // An unknown back buffer format means that of the current display mode, which Direct3D accepts
    // for windowed devices only. `Windowed` must therefore stay TRUE.
    return {.BackBufferWidth = 1,
            .BackBufferHeight = 1,
            .BackBufferFormat = D3DFMT_UNKNOWN,
            .BackBufferCount = 1,
            .SwapEffect = D3DSWAPEFFECT_DISCARD,
            .hDeviceWindow = GetShellWindow(),
            .Windowed = TRUE,
            .Flags = D3DPRESENTFLAG_VIDEO};
}

template <typename Function>
Function entryPoint(HMODULE dll, const char* name) {
    // A null library also ends up here as a missing symbol, since `resolve` gives null for both.
    const auto function = dx::resolve<Function>(dll, name);
    if (!function) QRV_WARN("Symbol not found: %s", name);
    return function;
}

}  // namespace

IDirect3DDevice9* DXHelper::CreateDevice9(HMODULE dll, IDirect3D9** d3d9, D3DADAPTER_IDENTIFIER9* d3dai) {
    QRV_DETAIL("creating d3d9 device...");
    const auto Create9 = entryPoint<IDirect3D9*(WINAPI*)(UINT)>(dll, "Direct3DCreate9");
    if (!Create9) return nullptr;
    *d3d9 = Create9(D3D_SDK_VERSION);
    if (!*d3d9) {
        QRV_WARN("Direct3DCreate9 failed");
        return nullptr;
    }
    // The identifier merely describes the adapter, so a failure is logged and the device is still
    // made.
    if (d3dai) DX_OK((*d3d9)->GetAdapterIdentifier(0, 0, d3dai));

    // Direct3D wants exactly one kind of vertex processing. This one asks for mixed, while
    // `CreateDevice9Ex` asks for hardware.
    constexpr DWORD flags = kCommonBehaviour | D3DCREATE_MIXED_VERTEXPROCESSING;
    // Not const, because the runtime may write the values it settled on back into it.
    D3DPRESENT_PARAMETERS d3dpp = presentParameters();
    IDirect3DDevice9* d3d9dev = nullptr;
    if (!DX_OK(((*d3d9)->CreateDevice(0, D3DDEVTYPE_HAL, GetShellWindow(), flags, &d3dpp, &d3d9dev)))) return nullptr;
    QRV_DETAIL("IDirect3DDevice9 created");
    return d3d9dev;
}

IDirect3DDevice9* DXHelper::CreateDevice9Ex(HMODULE dll, IDirect3D9Ex** d3d9ex, D3DADAPTER_IDENTIFIER9* d3dai) {
    QRV_DETAIL("creating d3d9 device ex... dll: %p", static_cast<void*>(dll));
    const auto Create9Ex = entryPoint<HRESULT(WINAPI*)(UINT, IDirect3D9Ex**)>(dll, "Direct3DCreate9Ex");
    // The entry point returns an HRESULT and stores the object itself, unlike `Direct3DCreate9`,
    // which returns the object.
    if (!Create9Ex || !DX_OK_AS("Create9Ex(32, d3d9ex)", Create9Ex(D3D_SDK_VERSION, d3d9ex))) return nullptr;
    constexpr UINT adapter = D3DADAPTER_DEFAULT;
    if (d3dai) DX_OK((*d3d9ex)->GetAdapterIdentifier(adapter, 0, d3dai));

    constexpr DWORD flags = kCommonBehaviour | D3DCREATE_HARDWARE_VERTEXPROCESSING;
    D3DPRESENT_PARAMETERS d3dpp = presentParameters();
    IDirect3DDevice9Ex* device = nullptr;
    if (!DX_OK_AS(
            "(*d3d9ex)->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, GetShellWindow(), flags, &d3dpp, 0, "
            "(IDirect3DDevice9Ex**)(&d3d9dev))",
            (*d3d9ex)->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, GetShellWindow(), flags, &d3dpp, nullptr, &device))) {
        return nullptr;
    }
    QRV_DETAIL("IDirect3DDevice9Ex created");
    // The Ex device derives from the plain interface, so the pointer converts and its one
    // reference passes to the caller.
    return device;
}

// 0x10DE gives "NVIDIA", and an id outside the table, such as 0, gives "Unknown". The text is
// static and must not be freed.
const char* DXHelper::vendorName(unsigned id) {
    const auto* vendor = std::ranges::find(kVendors, id, &Vendor::id);
    return vendor == std::end(kVendors) ? "Unknown" : vendor->name;
}
