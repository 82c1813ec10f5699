#pragma once

// Direct3D is emulated here: surfaces are host memory, conversions are libswscale's, and streams are decoded by
// FFmpeg in software. That lets a host develop its surface interop on Linux; it is never faster than plain decoding.
// Every function is thread-safe.

#include <dxva2api.h>

#include <string>
#include <vector>

namespace compat {

/// What an emulated adapter says of itself. By default it decodes H.264 and HEVC as most graphics cards do.
struct EmulatedAdapter {
    struct DecoderMode {
        GUID guid;
        /// The formats that it decodes into. Direct3D 11 does not offer YV12 and IMC3.
        std::vector<DWORD> fourccs;
    };

    std::string description = "Emulated Direct3D adapter";
    /// The PCI id that no vendor can have.
    UINT vendorId = 0xFFFF;
    UINT deviceId = 1;
    UINT revision = 0;
    /// Only reported; it limits nothing.
    SIZE_T videoMemory = SIZE_T{256} << 20;

    std::vector<DecoderMode> modes = {
        {DXVA2_ModeH264_VLD_NoFGT, {MAKEFOURCC('N', 'V', '1', '2')}},
        {DXVA2_ModeHEVC_VLD_Main, {MAKEFOURCC('N', 'V', '1', '2')}},
        {DXVA2_ModeHEVC_VLD_Main10, {MAKEFOURCC('P', '0', '1', '0')}},
    };
    /// Of every mode.
    std::vector<DXVA2_ConfigPictureDecode> configs = {{DXVA2_NoEncrypt, 1}};
    /// How many video processors DXVA-HD lists.
    UINT videoProcessors = 1;
};

/// Replaces the emulated adapters, of which there are none at first; without one no device can be created.
/// A device keeps the adapter it was made on.
__attribute__((visibility("default"))) void setEmulatedAdapters(std::vector<EmulatedAdapter> adapters);

/// Makes a method or entry point, named as in "CreateTexture2D", fail with `result` until it is given `S_OK`.
/// The name of a library in lower case, as in "dxva2.dll", keeps that from loading.
__attribute__((visibility("default"))) void failDirect3DCall(const std::string& name, HRESULT result);

/// How many devices, surfaces and other emulated objects exist, to find leaks with.
__attribute__((visibility("default"))) int liveDirect3DObjects();

}  // namespace compat
