/*
 * Declares the tagged value and the interface through which a device's named properties are read.
 * A caller runs `VariantInit`, then `Read`, and `VariantClear` when done with the text.
 */
#pragma once

#include <objbase.h>

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARTYPE = WORD;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BSTR = 8;

/// Only ever empty or a text here.
struct VARIANT {
    VARTYPE vt;
    // Meaningful only while `vt` is `VT_BSTR`.
    BSTR bstrVal;
};

void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);

struct IErrorLog;

struct IPropertyBag : IUnknown {
    static constexpr IID kIid{0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

    /// The caller clears the value.
    virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* errors) = 0;
};

inline constexpr const IID& IID_IPropertyBag = IPropertyBag::kIid;
