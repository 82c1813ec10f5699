#pragma once

#include <d3d11.h>
#include <ravor/export.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/colorspace.h>
#include <wrl/client.h>

namespace dx {

/// Converts a slice of a decoder's texture into a host's RGB texture in one blit. For the host's
/// `d3d11::InteropResource`, on the thread that renders with the device. Copies share the processor and the output.
class RAVOR_API D3D11VP {
public:
    explicit D3D11VP(Microsoft::WRL::ComPtr<ID3D11Device> dev);

    /// A render target of the same device. Nothing is processed without one.
    void setOutput(ID3D11Texture2D* texture);
    /// The part of the input that fills the output. An empty rectangle, as at first, stands for all of it; a decoder's
    /// texture is usually larger than its picture.
    void setSourceRect(const RECT& rect) { m_srcRect = rect; }
    void setColorSpace(ColorSpace space) { m_colorSpace = space; }
    void setColorRange(ColorRange range) { m_colorRange = range; }

    /// False on failure; the next call tries again.
    bool process(ID3D11Texture2D* texture, int index);
    /// True once the device has failed to make a processor, even if it has made one since.
    bool is_create_processor_fail() const { return m_createProcessorFail; }

private:
    bool ensureResource(UINT width, UINT height, DXGI_FORMAT format);
    bool ensureEnumerator(UINT width, UINT height);
    bool acceptsInput(DXGI_FORMAT format) const;
    void configureStream(ID3D11VideoContext& context) const;

    Microsoft::WRL::ComPtr<ID3D11Device> m_dev;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_out;
    Microsoft::WRL::ComPtr<ID3D11VideoDevice> m_viddev;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorEnumerator> m_enum;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessor> m_vp;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorOutputView> m_outview;
    /// The input size that the three above were made for.
    UINT m_width = 0;
    UINT m_height = 0;
    ColorSpace m_colorSpace = ColorSpaceBT709;
    ColorRange m_colorRange = ColorRangeStudio;
    RECT m_srcRect{};
    bool m_createProcessorFail = false;
};

}  // namespace dx
