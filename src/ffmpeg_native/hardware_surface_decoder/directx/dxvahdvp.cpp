/*
 * Runs one Direct3D 9 surface through a DXVA-HD video processor into m_out. process takes the size
 * and format from the surface itself, has ensureResource keep or rebuild the device and processor
 * for them, applies the states and then blits. Device and processor outlive a call; m_width,
 * m_height and m_format record the input they last worked for, and a difference in one of these
 * starts a rebuild.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/dxvahdvp.h>
#include <vuder/log.h>

#include <algorithm>
#include <vector>

#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"

namespace dx {
namespace {
constexpr char kLogTag[] = "D3D9VP";
}

/// Sets a state of the only stream.
#define SET_STREAM_STATE(state, data)                                                           \
    DX_OK_AS("m_vp->SetVideoProcessStreamState(0 , " #state ", sizeof(" #data "), &" #data ")", \
             m_vp->SetVideoProcessStreamState(0, state, sizeof(data), &(data)))

DXVAHDVP::DXVAHDVP(ComPtr<IDirect3DDevice9> dev) {
    if (!dev || !DX_OK(dev.As(&m_dev))) return;
    // GetModuleHandleW finds the DLL only when the process has already loaded it. ensureDevice
    // tests the pointer, so a null one makes process return false.
    fDXVAHD_CreateDevice = resolve<CreateDevice>(GetModuleHandleW(L"dxva2.dll"), "DXVAHD_CreateDevice");
}

bool DXVAHDVP::process(IDirect3DSurface9* surface) {
    if (!surface || !m_out) return false;
    D3DSURFACE_DESC input{};
    surface->GetDesc(&input);
    if (!ensureResource(input.Width, input.Height, input.Format) || !setStates()) return false;

    // The fields not named here are zero, so no past or future frames go along with the input.
    const DXVAHD_STREAM_DATA stream{.Enable = TRUE, .pInputSurface = surface};
    return DX_OK(m_vp->VideoProcessBltHD(m_out.Get(), 0, 1, &stream));
}

bool DXVAHDVP::setStates() const {
    // An empty rectangle switches the state off, and the blit then reads the whole input surface.
    const DXVAHD_STREAM_STATE_SOURCE_RECT_DATA r{.Enable = !isEmpty(m_srcRect), .SourceRect = m_srcRect};
    const DXVAHD_STREAM_STATE_OUTPUT_RATE_DATA rate{.RepeatFrame = FALSE, .OutputRate = DXVAHD_OUTPUT_RATE_NORMAL};
    const DXVAHD_STREAM_STATE_INPUT_COLOR_SPACE_DATA ics{.YCbCr_Matrix = m_colorSpace != ColorSpaceBT601,
                                                         .YCbCr_xvYCC = m_colorRange == ColorRangeFull};
    const DXVAHD_BLT_STATE_OUTPUT_COLOR_SPACE_DATA cs{.RGB_Range = 1, .YCbCr_Matrix = 1, .YCbCr_xvYCC = 1};

    return SET_STREAM_STATE(DXVAHD_STREAM_STATE_SOURCE_RECT, r) &&
           SET_STREAM_STATE(DXVAHD_STREAM_STATE_OUTPUT_RATE, rate) &&
           SET_STREAM_STATE(DXVAHD_STREAM_STATE_INPUT_COLOR_SPACE, ics) &&
           DX_OK(m_vp->SetVideoProcessBltState(DXVAHD_BLT_STATE_OUTPUT_COLOR_SPACE, sizeof(cs), &cs));
}

bool DXVAHDVP::ensureResource(UINT width, UINT height, D3DFORMAT format) {
    if (width != m_width || height != m_height || format != m_format) {
        // Should a step below fail, what is left fits neither input.
        m_width = m_height = 0;
        // Say 1920x1080 worked and 1280x720 then fails in acceptsInput: m_viddev is by then built
        // for 1280x720. Had the old size been kept, the next 1920x1080 surface would match it and
        // run on the wrong device; the zeros force another rebuild.
        m_vp.Reset();
        m_viddev.Reset();
    }
    if (!ensureDevice(width, height)) return false;

    // These queries run on each call, even when the device and the processor are kept.
    DXVAHD_VPDEVCAPS caps{};
    if (!DX_OK(m_viddev->GetVideoProcessorDeviceCaps(&caps))) return false;
    std::vector<DXVAHD_VPCAPS> processors(caps.VideoProcessorCount);
    DXVAHD_VPCAPS* const pVPCaps = processors.data();
    if (!DX_OK(m_viddev->GetVideoProcessorCaps(caps.VideoProcessorCount, pVPCaps))) return false;
    if (!acceptsInput(caps, format)) return false;

    if (!m_vp && !createProcessor(caps.VideoProcessorCount, pVPCaps)) {
        // The failures above return without setting this flag, so it singles out a processor that
        // could not be created.
        m_createProcessorFail = true;
        return false;
    }
    m_width = width;
    m_height = height;
    m_format = format;
    return true;
}

bool DXVAHDVP::ensureDevice(UINT width, UINT height) {
    // Relies on ensureResource having reset m_viddev after a change of input; otherwise this would
    // hand back a device described for the old size.
    if (m_viddev) return true;
    const DXVAHD_CONTENT_DESC desc{.InputFrameFormat = DXVAHD_FRAME_FORMAT_PROGRESSIVE,
                                   .InputWidth = width,
                                   .InputHeight = height,
                                   .OutputWidth = width,
                                   .OutputHeight = height};
    return fDXVAHD_CreateDevice &&
           // NOLINTNEXTLINE(modernize-use-nullptr): the call is logged as it is written
           DX_OK(fDXVAHD_CreateDevice(m_dev.Get(), &desc, DXVAHD_DEVICE_USAGE_PLAYBACK_NORMAL, 0, &m_viddev));
}

bool DXVAHDVP::acceptsInput(const DXVAHD_VPDEVCAPS& caps, D3DFORMAT format) const {
    std::vector<D3DFORMAT> formats(caps.InputFormatCount);
    D3DFORMAT* const fmts = formats.data();
    if (!DX_OK(m_viddev->GetVideoProcessorInputFormats(caps.InputFormatCount, fmts))) return false;
    if (std::ranges::find(formats, format) != formats.end()) return true;
    QRV_DETAIL("input format is not supported by DXVAHD");
    return false;
}

bool DXVAHDVP::createProcessor(UINT count, const DXVAHD_VPCAPS* pVPCaps) {
    // The first processor listed is taken; the capabilities of the others are not compared.
    if (count > 0) return DX_OK(m_viddev->CreateVideoProcessor(&pVPCaps[0].VPGuid, &m_vp));
    QRV_WARN("the DXVAHD device has no video processor");
    return false;
}

}  // namespace dx
