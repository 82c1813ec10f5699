/*
 * Converts one slice of a Direct3D 11 texture into an output texture with the GPU's video
 * processor. `setOutput` must supply a texture before `process` can succeed. `process` then has
 * `ensureResource` build the enumerator, the processor and the output view, or reuse them while
 * the input size stays the same. The input view and the stream settings are made anew for each
 * picture, and a single blit does the conversion.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/d3d11vp.h>
#include <vuder/log.h>

#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"

namespace dx {
namespace {
constexpr char kLogTag[] = "D3D11VP";
}

D3D11VP::D3D11VP(ComPtr<ID3D11Device> dev) : m_dev(std::move(dev)) {
    // Without a device or its video interface `m_viddev` stays null, and `ensureResource` then
    // refuses before `process` touches `m_dev`.
    if (m_dev) DX_OK(m_dev.As(&m_viddev));
}

void D3D11VP::setOutput(ID3D11Texture2D* texture) {
    m_out = texture;
    // The view belongs to the previous texture. Dropping it makes `ensureResource` create one for
    // the new texture, while the enumerator and processor can stay.
    m_outview.Reset();
}

bool D3D11VP::process(ID3D11Texture2D* texture, int index) {
    if (!texture || !m_out) return false;
    D3D11_TEXTURE2D_DESC input{};
    texture->GetDesc(&input);
    if (!ensureResource(input.Width, input.Height, input.Format)) return false;

    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inviewDesc{.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D};
    // The input may be a texture array with a picture in each slice, and `index` picks the slice
    // to convert.
    inviewDesc.Texture2D.ArraySlice = static_cast<UINT>(index);
    ComPtr<ID3D11VideoProcessorInputView> inview;
    if (!DX_OK_AS("m_viddev->CreateVideoProcessorInputView( texture, m_enum.Get(), &inviewDesc, &inview)",
                  m_viddev->CreateVideoProcessorInputView(texture, m_enum.Get(), &inviewDesc, &inview))) {
        return false;
    }

    ComPtr<ID3D11DeviceContext> ctx;
    m_dev->GetImmediateContext(&ctx);
    ComPtr<ID3D11VideoContext> videoctx;
    if (!DX_OK(ctx.As(&videoctx))) return false;
    configureStream(*videoctx.Get());

    const D3D11_VIDEO_PROCESSOR_STREAM stream{.Enable = TRUE, .pInputSurface = inview.Get()};
    // Output frame 0, with one input stream.
    return DX_OK(videoctx->VideoProcessorBlt(m_vp.Get(), m_outview.Get(), 0, 1, &stream));
}

void D3D11VP::configureStream(ID3D11VideoContext& context) const {
    // An empty rectangle turns the source rectangle off, which makes the processor read the whole
    // input.
    context.VideoProcessorSetStreamSourceRect(m_vp.Get(), 0, !isEmpty(m_srcRect), &m_srcRect);
    // Drivers would otherwise sharpen and denoise as they see fit.
    context.VideoProcessorSetStreamAutoProcessingMode(m_vp.Get(), 0, FALSE);

    D3D11_VIDEO_PROCESSOR_COLOR_SPACE colorSpace{};
    // A matrix of 0 means BT.601 and 1 means BT.709, so a colour space other than BT.601 is
    // treated as BT.709.
    colorSpace.YCbCr_Matrix = m_colorSpace != ColorSpaceBT601;
    colorSpace.Nominal_Range = m_colorRange == ColorRangeFull ? D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255
                                                              : D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235;
    context.VideoProcessorSetStreamColorSpace(m_vp.Get(), 0, &colorSpace);
}

bool D3D11VP::ensureResource(UINT width, UINT height, DXGI_FORMAT format) {
    if (!m_viddev) return false;
    // The enumerator describes a fixed size and the processor and output view come from it, so
    // going from 1920x1080 to 1280x720 replaces all three.
    if (width != m_width || height != m_height) {
        // Should a step below fail, what is left fits neither size.
        m_width = m_height = 0;
        m_outview.Reset();
        m_vp.Reset();
        m_enum.Reset();
    }
    // The format is not part of the remembered state, so it is checked for each picture, even when
    // the size is unchanged.
    if (!ensureEnumerator(width, height) || !acceptsInput(format)) return false;

    if (!m_vp && !DX_OK(m_viddev->CreateVideoProcessor(m_enum.Get(), 0, &m_vp))) {
        // Sets this failure apart from the others, which also return false.
        m_createProcessorFail = true;
        return false;
    }
    const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outputDesc{.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D};
    if (!m_outview &&
        !DX_OK(m_viddev->CreateVideoProcessorOutputView(m_out.Get(), m_enum.Get(), &outputDesc, &m_outview))) {
        return false;
    }
    // Stored after the last step, so a size on record means that the objects for it are complete.
    m_width = width;
    m_height = height;
    return true;
}

bool D3D11VP::ensureEnumerator(UINT width, UINT height) {
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC vpdesc{.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE,
                                                    .InputWidth = width,
                                                    .InputHeight = height,
                                                    .OutputWidth = width,
                                                    .OutputHeight = height,
                                                    .Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
    // An existing enumerator is kept whatever size is passed. This relies on `ensureResource`
    // having dropped it when the size changed.
    return m_enum || DX_OK(m_viddev->CreateVideoProcessorEnumerator(&vpdesc, &m_enum));
}

bool D3D11VP::acceptsInput(DXGI_FORMAT format) const {
    UINT flags = 0;
    if (!DX_OK(m_enum->CheckVideoProcessorFormat(format, &flags))) return false;
    // The flags tell input and output support apart, and a format that can only be written is
    // refused here.
    if (flags & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT) return true;
    QRV_WARN("unsupported input format for d3d11 video processor: %d", static_cast<int>(format));
    return false;
}

}  // namespace dx
