/*
 * Declares the interfaces that set up video decoding. A caller gives a device to
 * `IDirect3DDeviceManager9`, opens a handle and obtains an `IDirectXVideoDecoderService` through
 * it. The service is then asked in narrowing steps: the decoder modes, the target formats of a
 * mode, and the configurations for a mode and picture description. The chosen answers go into
 * `CreateVideoDecoder` together with surfaces from `CreateSurface`.
 */
#pragma once

// Video decoding on the emulated Direct3D 9 device.

#include <d3d9.h>

// After this result the old handle is of no more use: close it, open another and obtain the
// service again, because the earlier one belongs to the former device.
constexpr HRESULT DXVA2_E_NEW_VIDEO_DEVICE = HRESULT(0x80041001);
constexpr DWORD DXVA2_VideoDecoderRenderTarget = 0;

inline constexpr GUID DXVA2_NoEncrypt{0x1B81BED0, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA2_ModeH264_VLD_NoFGT{
    0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA2_ModeHEVC_VLD_Main{
    0x5B11D51B, 0x2F4C, 0x4452, {0xBC, 0xC3, 0x09, 0xF2, 0xA1, 0x16, 0x0C, 0xC0}};
inline constexpr GUID DXVA2_ModeHEVC_VLD_Main10{
    0x107AF0E0, 0xEF1A, 0x4D19, {0xAB, 0xA8, 0x67, 0xA1, 0x63, 0x07, 0x3D, 0x13}};

struct DXVA2_VideoDesc {
    UINT SampleWidth;
    UINT SampleHeight;
    D3DFORMAT Format;
};

struct DXVA2_ConfigPictureDecode {
    GUID guidConfigBitstreamEncryption;
    UINT ConfigBitstreamRaw;
};

// Adds no methods to `IUnknown`, so through this interface a holder can only query it and manage
// its lifetime.
struct IDirectXVideoDecoder : IUnknown {
    static constexpr IID kIid{0xF2B0810A, 0xFD00, 0x43C9, {0x91, 0x8C, 0xDF, 0x94, 0xE2, 0xD8, 0xEF, 0x7D}};
};

/// The caller frees the lists with `CoTaskMemFree`.
struct IDirectXVideoDecoderService : IUnknown {
    static constexpr IID kIid{0xFC51A551, 0xD5E7, 0x11D9, {0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF, 0x02}};

    /// Makes `backBuffers` + 1 surfaces.
    virtual HRESULT CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL pool,
                                  DWORD usage, DWORD type, IDirect3DSurface9** surfaces, HANDLE* sharedHandle) = 0;
    virtual HRESULT GetDecoderDeviceGuids(UINT* count, GUID** modes) = 0;
    virtual HRESULT GetDecoderRenderTargets(REFGUID mode, UINT* count, D3DFORMAT** formats) = 0;
    virtual HRESULT GetDecoderConfigurations(REFGUID mode, const DXVA2_VideoDesc* description, void* reserved,
                                             UINT* count, DXVA2_ConfigPictureDecode** configs) = 0;
    // `surfaces` points to `surfaceCount` pointers. Mind the differing counts: four surfaces are
    // made with `backBuffers` 3 but passed here with `surfaceCount` 4. The description and
    // configuration should be ones that the queries above accepted for the same mode.
    virtual HRESULT CreateVideoDecoder(REFGUID mode, const DXVA2_VideoDesc* description,
                                       const DXVA2_ConfigPictureDecode* config, IDirect3DSurface9** surfaces,
                                       UINT surfaceCount, IDirectXVideoDecoder** decoder) = 0;
};

inline constexpr const IID& IID_IDirectXVideoDecoderService = IDirectXVideoDecoderService::kIid;

/// Made by "DXVA2CreateDirect3DDeviceManager9" of dxva2.dll.
struct IDirect3DDeviceManager9 : IUnknown {
    static constexpr IID kIid{0xA0CADE0F, 0x06D5, 0x4CF4, {0xA1, 0xC7, 0xF3, 0xCD, 0xD7, 0x25, 0xAA, 0x75}};

    // `resetToken` is the number handed out when the manager was created. This call comes before a
    // handle is opened, since until then the manager has no device to share.
    virtual HRESULT ResetDevice(IDirect3DDevice9* device, UINT resetToken) = 0;
    virtual HRESULT OpenDeviceHandle(HANDLE* handle) = 0;
    virtual HRESULT CloseDeviceHandle(HANDLE handle) = 0;
    /// `DXVA2_E_NEW_VIDEO_DEVICE` when the device was reset after the handle was opened.
    virtual HRESULT TestDevice(HANDLE handle) = 0;
    virtual HRESULT GetVideoService(HANDLE handle, REFIID iid, void** service) = 0;
};
