#pragma once

#include <propidl.h>

constexpr DWORD STGM_READ = 0;

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;

    bool operator==(const PROPERTYKEY&) const = default;
};

struct IPropertyStore : IUnknown {
    static constexpr IID kIid{0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

    /// Empty for a key that the store lacks. The caller clears the value.
    virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
};
