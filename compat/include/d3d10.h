#pragma once

#include <unknwn.h>

struct ID3D10Multithread : IUnknown {
    static constexpr IID kIid{0x9B7E4E00, 0x342C, 0x4106, {0xA1, 0x9F, 0x4F, 0x27, 0x04, 0xF6, 0x89, 0xF0}};

    /// Returns the previous setting. The emulated device is safe across threads either way.
    virtual BOOL SetMultithreadProtected(BOOL protect) = 0;
};
