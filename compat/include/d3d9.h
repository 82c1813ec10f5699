/*
 * Declares the Direct3D 9 interfaces that a host needs to identify an adapter, create a device on
 * it and own surfaces for video. IDirect3D9 or IDirect3D9Ex makes the device, the device makes
 * offscreen surfaces, and LockRect exposes their pixels until UnlockRect. Many methods of the
 * Windows interfaces are left out, so the vtables differ, and objects and callers must share these
 * declarations.
 */
#pragma once

// Direct3D 9 as far as video needs it, emulated in memory: see compat/direct3d.h.

#include <unknwn.h>

constexpr DWORD MAKEFOURCC(char a, char b, char c, char d) {
    // Casting to BYTE first keeps a negative `char` from filling the upper bits. The first letter
    // lands lowest: N, V, 1, 2 gives 0x3231564E.
    return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// The top bit is set in these codes, so as signed HRESULTs they are negative and FAILED catches
// them.
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = HRESULT(0x8876017C);
constexpr HRESULT D3DERR_NOTAVAILABLE = HRESULT(0x8876086A);
constexpr HRESULT D3DERR_INVALIDCALL = HRESULT(0x8876086C);

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;
// Behaviour flags are joined with |, for example 0x02 | 0x04 | 0x40 = 0x46. In Direct3D 9 a device
// takes either hardware or mixed vertex processing, not both.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x02;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x04;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
constexpr DWORD D3DPRESENTFLAG_VIDEO = 0x10;
constexpr DWORD D3DLOCK_READONLY = 0x10;

/// The YCbCr formats are their fourccs: NV12, YV12, IMC3, P010 and P016.
enum D3DFORMAT : DWORD { D3DFMT_UNKNOWN = 0, D3DFMT_A8R8G8B8 = 21, D3DFMT_X8R8G8B8 = 22 };
enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1 };

// Only declared, so CreateDeviceEx can in practice be given just null, which goes with a windowed
// device.
struct D3DDISPLAYMODEEX;

struct D3DADAPTER_IDENTIFIER9 {
    char Description[512];
    DWORD VendorId;
    DWORD DeviceId;
    DWORD Revision;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    DWORD Flags;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    UINT Width;
    UINT Height;
};

struct D3DLOCKED_RECT {
    // Signed, unlike RowPitch in Direct3D 11, so take care when mixing it with unsigned sizes.
    INT Pitch;
    void* pBits;
};

struct IDirect3DSurface9 : IUnknown {
    static constexpr IID kIid{0x0CFBAF3A, 0x9FF6, 0x429A, {0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B}};

    virtual HRESULT GetDesc(D3DSURFACE_DESC* description) = 0;
    /// Locks the whole surface, so `rect` is null. Fails while it is locked.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

using LPDIRECT3DSURFACE9 = IDirect3DSurface9*;

struct IDirect3DDevice9 : IUnknown {
    static constexpr IID kIid{0xD0223B96, 0xBF7A, 0x43FD, {0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB}};

    /// How a host makes the surface that a video processor writes.
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE* sharedHandle) = 0;
};

// Adds no methods, but its separate id lets a caller ask by QueryInterface whether a device is an
// Ex device.
struct IDirect3DDevice9Ex : IDirect3DDevice9 {
    static constexpr IID kIid{0xB18B10CE, 0x2649, 0x405A, {0x87, 0x0F, 0x95, 0xF7, 0x77, 0xD4, 0x31, 0x3A}};
};

/// Made by "Direct3DCreate9" of d3d9.dll.
struct IDirect3D9 : IUnknown {
    static constexpr IID kIid{0x81BDCBCA, 0x64D4, 0x426D, {0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C}};

    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* present, IDirect3DDevice9** device) = 0;
};

/// Made by "Direct3DCreate9Ex" of d3d9.dll.
struct IDirect3D9Ex : IDirect3D9 {
    static constexpr IID kIid{0x02177241, 0x69FC, 0x400C, {0x8F, 0xF1, 0x93, 0xA4, 0x4D, 0xF6, 0x86, 0x1D}};

    virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                                   D3DPRESENT_PARAMETERS* present, D3DDISPLAYMODEEX* fullScreenMode,
                                   IDirect3DDevice9Ex** device) = 0;
};
