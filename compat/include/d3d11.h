#pragma once

#include <unknwn.h>

struct ID3D11DeviceChild : IUnknown {
    static constexpr IID kIid{0x1841E5C8, 0x16B0, 0x489B, {0xBC, 0xC8, 0x44, 0xCF, 0xB0, 0xD5, 0xDE, 0xAE}};

    /// Nothing here reads private data back, so an object need not keep it.
    virtual HRESULT SetPrivateData(REFGUID /*guid*/, UINT /*size*/, const void* /*data*/) { return E_NOTIMPL; }
};
