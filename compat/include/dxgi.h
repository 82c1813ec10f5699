#pragma once

#include <unknwn.h>

constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002);

struct DXGI_ADAPTER_DESC {
    UINT VendorId;
};

struct IDXGIAdapter : IUnknown {
    static constexpr IID kIid{0x2411E7E1, 0x12AC, 0x4CCF, {0xBD, 0x14, 0x97, 0x98, 0xE8, 0x53, 0x4D, 0xC0}};

    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* description) = 0;
};

struct IDXGIFactory1 : IUnknown {
    static constexpr IID kIid{0x770AAE78, 0xF26F, 0x4DBA, {0xA8, 0x29, 0x25, 0x3C, 0x83, 0xD1, 0xB3, 0x87}};

    /// `DXGI_ERROR_NOT_FOUND` past the last adapter.
    virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
};

/// The factory's adapters are the machine's PCI display controllers at this moment.
HRESULT CreateDXGIFactory1(REFIID iid, void** factory);
