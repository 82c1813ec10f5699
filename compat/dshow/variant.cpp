/*
 * Resets VARIANTs to empty, returning a BSTR to the task allocator beforehand.
 */
#include <oleauto.h>

void VariantInit(VARIANT* value) {
    *value = {VT_EMPTY, nullptr};
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    if (value->vt == VT_BSTR) CoTaskMemFree(value->bstrVal);
    VariantInit(value);
    return S_OK;
}
