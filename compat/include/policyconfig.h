#pragma once

// The object that changes the system's default endpoint. Windows has it but publishes no header for it.

#include <mmdeviceapi.h>

struct IPolicyConfig : IUnknown {
    static constexpr IID kIid{0x568B9108, 0x44BF, 0x40B4, {0x90, 0x06, 0x86, 0xAF, 0xE5, 0xB5, 0xA6, 0x20}};

    // Never called: they put `SetDefaultEndpoint` in the thirteenth slot, where Windows has it.
    virtual void reserved4() {}
    virtual void reserved5() {}
    virtual void reserved6() {}
    virtual void reserved7() {}
    virtual void reserved8() {}
    virtual void reserved9() {}
    virtual void reserved10() {}
    virtual void reserved11() {}
    virtual void reserved12() {}

    virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR id, ERole role) = 0;
};

inline constexpr CLSID CLSID_PolicyConfig{0x294935CE, 0xF637, 0x4E7C, {0xA4, 0x1B, 0xAB, 0x25, 0x54, 0x60, 0xB8, 0x62}};
inline constexpr const IID& IID_IPolicyConfig = IPolicyConfig::kIid;
