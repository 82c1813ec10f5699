#pragma once

#include <oleauto.h>

constexpr VARTYPE VT_LPWSTR = 31;

/// Only ever empty or a text here.
struct PROPVARIANT {
    VARTYPE vt;
    LPWSTR pwszVal;
};

inline void PropVariantInit(PROPVARIANT* value) {
    *value = {};
}

HRESULT PropVariantClear(PROPVARIANT* value);
