/*
 * Declares the part of DXGI that finds graphics adapters and names surface formats.
 * `IDXGIFactory1` hands out adapters by index, so a caller counts up from 0 until the call fails.
 * `IDXGIDevice::GetAdapter` instead goes from an existing device to its adapter. Both paths lead
 * to a description with the adapter's name, ids and memory sizes.
 */
#pragma once

#include <unknwn.h>

constexpr HRESULT DXGI_ERROR_INVALID_CALL = HRESULT(0x887A0001);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004);
constexpr HRESULT DXGI_ERROR_SDK_COMPONENT_MISSING = HRESULT(0x887A002D);

enum DXGI_FORMAT : UINT {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_NV12 = 103,
    DXGI_FORMAT_P010 = 104,
    DXGI_FORMAT_P016 = 105,
};

struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
};

struct DXGI_ADAPTER_DESC1 : DXGI_ADAPTER_DESC {};

struct IDXGIAdapter : IUnknown {
    static constexpr IID kIid{0x2411E7E1, 0x12AC, 0x4CCF, {0xBD, 0x14, 0x97, 0x98, 0xE8, 0x53, 0x4D, 0xC0}};

    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* description) = 0;
};

struct IDXGIAdapter1 : IDXGIAdapter {
    static constexpr IID kIid{0x29038F61, 0x3839, 0x4626, {0x91, 0xFD, 0x08, 0x68, 0x79, 0x01, 0x1A, 0x05}};

    // The newer description adds no fields, so its pointer converts to the base type and `GetDesc`
    // fills it completely. An adapter that implements only `GetDesc` thus answers both calls.
    virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* description) { return GetDesc(description); }
};

struct IDXGIDevice : IUnknown {
    static constexpr IID kIid{0x54EC77FA, 0x1377, 0x44E6, {0x8C, 0x32, 0x88, 0xFD, 0x5F, 0x44, 0xC8, 0x4C}};

    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

struct IDXGIFactory1 : IUnknown {
    static constexpr IID kIid{0x770AAE78, 0xF26F, 0x4DBA, {0xA8, 0x29, 0x25, 0x3C, 0x83, 0xD1, 0xB3, 0x87}};

    /// Both give `DXGI_ERROR_NOT_FOUND` past the last adapter.
    virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    // This default leaves `adapter` unwritten, so test the result before using the pointer. A
    // factory has to override it to offer `IDXGIAdapter1`.
    virtual HRESULT EnumAdapters1(UINT /*index*/, IDXGIAdapter1** /*adapter*/) { return E_NOTIMPL; }
};

/// The factory's adapters are, at this moment, the emulated ones (see compat/direct3d.h) and then the machine's PCI
/// display controllers.
HRESULT WINAPI CreateDXGIFactory1(REFIID iid, void** factory);
