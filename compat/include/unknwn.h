#pragma once

#include <windows.h>

struct __attribute__((visibility("default"))) IUnknown {
    static constexpr IID kIid{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr const IID& IID_IUnknown = IUnknown::kIid;

/// The last two arguments of a call that returns an interface, from the address of its typed pointer.
#define IID_PPV_ARGS(pointer) __uuidof(decltype(**(pointer))), reinterpret_cast<void**>(pointer)
