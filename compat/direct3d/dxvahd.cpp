// DXVA-HD's device and video processor.

#include <algorithm>

#include "direct3d/d3d9objects.h"
#include "direct3d/entrypoints.h"

namespace compat::d3d {
namespace {

// Emulates a DXVA-HD device whose video processors convert one YCbCr surface into an RGB one on
// the CPU. `DXVAHD_CreateDevice` gives the device its adapter's processor count; a caller reads
// the counts from the device caps, passes exactly those to the two listing methods, and creates a
// processor by a listed id. The state setters only record settings in the processor's
// `conversion`, which the next blit applies. The methods overridden here first check for a failure
// injected under their name.
constexpr DWORD kInputFormats[] = {kNV12, kYV12, kIMC3, kP010, kP016};

/// Calls `use` with a state's data, when that has the size of a `State`.
template <typename State, typename Use>
HRESULT readState(UINT size, const void* data, Use use) {
    // The cast below relies on an exact size match, so a larger struct is refused as well as a
    // smaller one.
    if (!data || size != sizeof(State)) return E_INVALIDARG;
    use(*static_cast<const State*>(data));
    return S_OK;
}

// Keeps its settings and its scaler between blits: a state holds until it is set again, and
// pictures of unchanged size reuse the scaling context.
class VideoProcessor : public Object<IDXVAHD_VideoProcessor>, Processor {
public:
    HRESULT SetVideoProcessBltState(DXVAHD_BLT_STATE state, UINT size, const void* data) override {
        RETURN_INJECTED_FAILURE();
        if (state != DXVAHD_BLT_STATE_OUTPUT_COLOR_SPACE) return E_NOTIMPL;
        return readState<DXVAHD_BLT_STATE_OUTPUT_COLOR_SPACE_DATA>(
            size, data, [&](const auto& output) { conversion.limitedRangeOutput = output.RGB_Range; });
    }

    HRESULT SetVideoProcessStreamState(UINT stream, DXVAHD_STREAM_STATE state, UINT size, const void* data) override {
        RETURN_INJECTED_FAILURE();
        if (stream != 0) return E_INVALIDARG;
        switch (state) {
            case DXVAHD_STREAM_STATE_SOURCE_RECT:
                return readState<DXVAHD_STREAM_STATE_SOURCE_RECT_DATA>(size, data, [&](const auto& source) {
                    // Disabling the rectangle drops it, and the blit then takes the whole source.
                    conversion.crop = source.Enable ? std::optional(source.SourceRect) : std::nullopt;
                });
            case DXVAHD_STREAM_STATE_INPUT_COLOR_SPACE:
                return readState<DXVAHD_STREAM_STATE_INPUT_COLOR_SPACE_DATA>(size, data, [&](const auto& input) {
                    conversion.bt709 = input.YCbCr_Matrix;
                    conversion.fullRangeInput = input.YCbCr_xvYCC;
                });
            case DXVAHD_STREAM_STATE_OUTPUT_RATE:
                // Progressive pictures come out one for one at any rate.
                return readState<DXVAHD_STREAM_STATE_OUTPUT_RATE_DATA>(size, data, [](const auto&) {});
        }
        return E_NOTIMPL;
    }

    HRESULT VideoProcessBltHD(IDirect3DSurface9* output, UINT /*outputFrame*/, UINT streamCount,
                              const DXVAHD_STREAM_DATA* streams) override {
        RETURN_INJECTED_FAILURE();
        if (!output || streamCount != 1 || !streams->Enable || !streams->pInputSurface) return E_INVALIDARG;
        return blit(Surface9::pixelsOf(streams->pInputSurface), Surface9::pixelsOf(output));
    }
};

class HdDevice : public Object<IDXVAHD_Device> {
public:
    explicit HdDevice(UINT processors) : processors_(processors) {}

    HRESULT GetVideoProcessorDeviceCaps(DXVAHD_VPDEVCAPS* caps) override {
        RETURN_INJECTED_FAILURE();
        if (!caps) return E_POINTER;
        *caps = {.InputFormatCount = std::size(kInputFormats), .VideoProcessorCount = processors_};
        return S_OK;
    }

    HRESULT GetVideoProcessorCaps(UINT count, DXVAHD_VPCAPS* caps) override {
        RETURN_INJECTED_FAILURE();
        if (count != processors_) return E_INVALIDARG;
        // The processors are all alike, and their ids are their numbers from 1.
        for (UINT index = 0; index < count; ++index) caps[index].VPGuid = {.Data1 = index + 1};
        return S_OK;
    }

    HRESULT GetVideoProcessorInputFormats(UINT count, D3DFORMAT* formats) override {
        RETURN_INJECTED_FAILURE();
        // `formats` carries no length of its own, so the count must equal the reported
        // `InputFormatCount`: five entries are written.
        if (count != std::size(kInputFormats)) return E_INVALIDARG;
        std::ranges::transform(kInputFormats, formats, [](DWORD fourcc) { return D3DFORMAT(fourcc); });
        return S_OK;
    }

    HRESULT CreateVideoProcessor(const GUID* guid, IDXVAHD_VideoProcessor** processor) override {
        RETURN_INJECTED_FAILURE();
        // Ids start at 1, so with two processors `Data1` may be 1 or 2, while 0 and 3 are refused.
        // The rest of the GUID is not compared.
        if (!guid || guid->Data1 == 0 || guid->Data1 > processors_) return E_INVALIDARG;
        return handOut(makeCom<VideoProcessor>(), processor);
    }

private:
    const UINT processors_;
};

}  // namespace

HRESULT DXVAHD_CreateDevice(IDirect3DDevice9Ex* device, const DXVAHD_CONTENT_DESC* content,
                            DXVAHD_DEVICE_USAGE /*usage*/, PDXVAHDSW_Plugin plugin, IDXVAHD_Device** videoDevice) {
    RETURN_INJECTED_FAILURE();
    if (!device || !content || plugin) return E_INVALIDARG;
    // The cast is unchecked, so `device` must be one of the emulation's own `Device9` objects. The
    // processor count is copied here and not looked up again.
    return handOut(makeCom<HdDevice>(static_cast<Device9*>(device)->adapter->videoProcessors), videoDevice);
}

}  // namespace compat::d3d
