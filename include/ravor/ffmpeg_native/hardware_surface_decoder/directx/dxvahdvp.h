#pragma once

// MinGW's dxvahd.h uses Direct3D 9's declarations without including <d3d9.h>.
#include <d3d9.h>
#include <dxvahd.h>
#include <ravor/export.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/colorspace.h>
#include <wrl/client.h>

namespace dx {

/// Converts a decoder's surface into a host's RGB surface in one blit, with samples from 16 to 235. For the host's
/// `d3d9::InteropResource`, on one thread at a time. Copies share the processor and the output.
class RAVOR_API DXVAHDVP {
public:
    /// It needs a 9Ex device, and DXVA2.DLL loaded for as long as it lives. A host that keeps it past the end of its
    /// decoder loads that library itself.
    explicit DXVAHDVP(Microsoft::WRL::ComPtr<IDirect3DDevice9> dev);

    /// False on failure; the next call tries again.
    bool process(IDirect3DSurface9* surface);

    /// A surface of the same device. Nothing is processed without one.
    void setOutput(IDirect3DSurface9* surface) { m_out = surface; }
    /// The part of the input that fills the output. An empty rectangle, as at first, stands for all of it.
    void setSourceRect(const RECT& rect) { m_srcRect = rect; }
    void setColorSpace(ColorSpace space) { m_colorSpace = space; }
    void setColorRange(ColorRange range) { m_colorRange = range; }

    /// True once the device has failed to make a processor, even if it has made one since.
    bool is_create_processor_fail() const { return m_createProcessorFail; }

private:
    /// dxva2.dll's "DXVAHD_CreateDevice", which MinGW's headers declare with neither a pointer type nor `WINAPI`.
    using CreateDevice = HRESULT(WINAPI*)(IDirect3DDevice9Ex* device, const DXVAHD_CONTENT_DESC* content,
                                          DXVAHD_DEVICE_USAGE usage, PDXVAHDSW_Plugin plugin,
                                          IDXVAHD_Device** videoDevice);

    bool ensureResource(UINT width, UINT height, D3DFORMAT format);
    bool ensureDevice(UINT width, UINT height);
    bool acceptsInput(const DXVAHD_VPDEVCAPS& caps, D3DFORMAT format) const;
    bool createProcessor(UINT count, const DXVAHD_VPCAPS* pVPCaps);
    bool setStates() const;

    Microsoft::WRL::ComPtr<IDirect3DDevice9Ex> m_dev;
    Microsoft::WRL::ComPtr<IDXVAHD_Device> m_viddev;
    Microsoft::WRL::ComPtr<IDXVAHD_VideoProcessor> m_vp;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> m_out;
    /// With `m_format`, the input that `m_viddev` and `m_vp` were made for.
    UINT m_width = 0;
    UINT m_height = 0;
    ColorSpace m_colorSpace = ColorSpaceBT709;
    ColorRange m_colorRange = ColorRangeStudio;
    RECT m_srcRect{};
    CreateDevice fDXVAHD_CreateDevice = nullptr;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    bool m_createProcessorFail = false;
};

}  // namespace dx
