// Direct3D 11's video decoders and processors.

#include "direct3d/d3d11objects.h"

namespace compat::d3d {
namespace {

using InputView = View<ID3D11VideoProcessorInputView>;
using OutputView = View<ID3D11VideoProcessorOutputView>;

// Keeps the description it was created from, because GetDesc has to return it. The processor's
// views need only their pixels.
class DecoderView : public View<ID3D11VideoDecoderOutputView> {
public:
    DecoderView(ID3D11Resource* resource, Pixels& pixels, const D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC& description)
        : View(resource, pixels), description_(description) {}

    void GetDesc(D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC* description) override { *description = description_; }

private:
    const D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC description_;
};

// Holds nothing, not even the content size that was checked when it was made, so its answers
// depend on the format alone.
class Enumerator : public Object<ID3D11VideoProcessorEnumerator> {
public:
    HRESULT CheckVideoProcessorFormat(DXGI_FORMAT format, UINT* support) override {
        RETURN_INJECTED_FAILURE();
        // A format that Pixels cannot hold is an error here, not a success with no support flags.
        if (!support || pixelsFormatOf(format) == 0) return E_INVALIDARG;
        *support = Pixels::isYCbCr(pixelsFormatOf(format)) ? D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT
                                                           : D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT;
        // Each format works in one direction only: NV12 is reported as input and B8G8R8A8 as
        // output, because a processor converts from YCbCr to RGB.
        return S_OK;
    }
};

// Joins the COM object to the Processor that holds the conversion settings and does the blit, so
// that stateOf can get from the interface pointer to the settings with a cast.
struct VideoProcessor : Object<ID3D11VideoProcessor>, Processor {};

// Requires a processor that came from CreateVideoProcessor; null must be ruled out before.
Processor& stateOf(ID3D11VideoProcessor* processor) {
    return *static_cast<VideoProcessor*>(processor);
}

// Reads through the resource without a check, so callers first make sure that Texture::slice found
// something, which also proves that the resource is not null.
bool isBoundAs(ID3D11Resource* resource, UINT flag) {
    return (static_cast<Texture*>(resource)->description.BindFlags & flag) != 0;
}

}  // namespace

bool VideoDevice::decodes(const D3D11_VIDEO_DECODER_DESC* description) const {
    // The null test must come first, as the rest reads the description. A format that has no
    // Pixels equivalent is looked up as 0.
    return description && decodesInto(adapter(), description->Guid, pixelsFormatOf(description->OutputFormat));
}

UINT VideoDevice::GetVideoDecoderProfileCount() {
    return static_cast<UINT>(adapter().modes.size());
}

HRESULT VideoDevice::GetVideoDecoderProfile(UINT index, GUID* profile) {
    RETURN_INJECTED_FAILURE();
    // Valid indexes run from 0 to one below the profile count; with three modes, index 3 is
    // refused.
    if (!profile || index >= adapter().modes.size()) return E_INVALIDARG;
    *profile = adapter().modes[index].guid;
    return S_OK;
}

HRESULT VideoDevice::CheckVideoDecoderFormat(const GUID* profile, DXGI_FORMAT format, BOOL* supported) {
    RETURN_INJECTED_FAILURE();
    // Only null pointers are errors. A profile or format that the adapter does not decode is a
    // success with supported set to false.
    if (!profile || !supported) return E_INVALIDARG;
    *supported = decodesInto(adapter(), *profile, pixelsFormatOf(format));
    return S_OK;
}

HRESULT VideoDevice::GetVideoDecoderConfigCount(const D3D11_VIDEO_DECODER_DESC* description, UINT* count) {
    RETURN_INJECTED_FAILURE();
    // The description must be decodable before any count is given, so an unsupported profile
    // yields an error and not a count of zero.
    if (!decodes(description) || !count) return E_INVALIDARG;
    *count = static_cast<UINT>(adapter().configs.size());
    return S_OK;
}

HRESULT VideoDevice::GetVideoDecoderConfig(const D3D11_VIDEO_DECODER_DESC* description, UINT index,
                                           D3D11_VIDEO_DECODER_CONFIG* config) {
    RETURN_INJECTED_FAILURE();
    if (!decodes(description) || !config || index >= adapter().configs.size()) return E_INVALIDARG;
    // The adapter keeps its configurations in DXVA2 form, and the same list serves the Direct3D 9
    // decoder service. Only the bitstream encryption and the raw bitstream mode are carried over.
    const DXVA2_ConfigPictureDecode& offered = adapter().configs[index];
    *config = {offered.guidConfigBitstreamEncryption, offered.ConfigBitstreamRaw};
    return S_OK;
}

HRESULT VideoDevice::CreateVideoDecoder(const D3D11_VIDEO_DECODER_DESC* description,
                                        const D3D11_VIDEO_DECODER_CONFIG* config, ID3D11VideoDecoder** decoder) {
    RETURN_INJECTED_FAILURE();
    // The configuration only has to be present; its values are not compared with those on offer.
    if (!decodes(description) || !config) return E_INVALIDARG;
    return handOut(makeCom<Object<ID3D11VideoDecoder>>(), decoder);
}

HRESULT VideoDevice::CreateVideoDecoderOutputView(ID3D11Resource* resource,
                                                  const D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC* description,
                                                  ID3D11VideoDecoderOutputView** view) {
    RETURN_INJECTED_FAILURE();
    // Null pixels stand for three failures at once: no description, no resource, or a slice out of
    // range. Slice 4 of a texture with four slices ends here.
    Pixels* const pixels = description ? Texture::slice(resource, description->Texture2D.ArraySlice) : nullptr;
    // The order matters: isBoundAs may read the resource only once pixels is known not to be null.
    if (!pixels || !isBoundAs(resource, D3D11_BIND_DECODER)) return E_INVALIDARG;
    // The profile must decode into the format of the texture itself, so a profile that produces
    // only NV12 cannot get a view of a P010 texture.
    if (!decodesInto(adapter(), description->DecodeProfile, pixels->format())) return E_INVALIDARG;
    return handOut(makeCom<DecoderView>(resource, *pixels, *description), view);
}

HRESULT VideoDevice::CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* content,
                                                    ID3D11VideoProcessorEnumerator** enumerator) {
    RETURN_INJECTED_FAILURE();
    // The size is checked but not stored. Width 1920 with height 0 is refused.
    if (!content || content->InputWidth == 0 || content->InputHeight == 0) return E_INVALIDARG;
    return handOut(makeCom<Enumerator>(), enumerator);
}

HRESULT VideoDevice::CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversion,
                                          ID3D11VideoProcessor** processor) {
    RETURN_INJECTED_FAILURE();
    // Only the first rate conversion, index 0, exists.
    if (!enumerator || rateConversion != 0) return E_INVALIDARG;
    return handOut(makeCom<VideoProcessor>(), processor);
}

HRESULT VideoDevice::CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                                   const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* description,
                                                   ID3D11VideoProcessorInputView** view) {
    RETURN_INJECTED_FAILURE();
    // Any slice can be an input, so a picture can be converted straight from the array slice that
    // it was decoded into. No bind flag is asked for here, unlike for the other two views.
    Pixels* const pixels = description ? Texture::slice(resource, description->Texture2D.ArraySlice) : nullptr;
    if (!pixels || !enumerator) return E_INVALIDARG;
    return handOut(makeCom<InputView>(resource, *pixels), view);
}

HRESULT VideoDevice::CreateVideoProcessorOutputView(ID3D11Resource* resource,
                                                    ID3D11VideoProcessorEnumerator* enumerator,
                                                    const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* description,
                                                    ID3D11VideoProcessorOutputView** view) {
    RETURN_INJECTED_FAILURE();
    // Output always goes to the first slice. The description must be present, but its contents are
    // not read.
    Pixels* const pixels = Texture::slice(resource, 0);
    if (!pixels || !enumerator || !description || !isBoundAs(resource, D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
    return handOut(makeCom<OutputView>(resource, *pixels), view);
}

void VideoContext::VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor* processor, UINT /*stream*/, BOOL enable,
                                                     const RECT* rect) {
    // Disabling the rectangle, or enabling it without one, clears an earlier crop. Otherwise the
    // crop stays until the next call for this processor.
    stateOf(processor).conversion.crop = enable && rect ? std::optional(*rect) : std::nullopt;
}

void VideoContext::VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT /*stream*/,
                                                     const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) {
    Conversion& conversion = stateOf(processor).conversion;
    // A matrix value of 1 selects BT.709 and 0 selects BT.601.
    conversion.bt709 = colorSpace->YCbCr_Matrix;
    // Any range other than 0 to 255, including an undefined one, counts as not full.
    conversion.fullRangeInput = colorSpace->Nominal_Range == D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255;
}

HRESULT VideoContext::VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* output,
                                        UINT /*outputFrame*/, UINT streamCount,
                                        const D3D11_VIDEO_PROCESSOR_STREAM* streams) {
    RETURN_INJECTED_FAILURE();
    // The stream count is tested before streams is read, so a call with no streams may pass null
    // there.
    if (!processor || !output || streamCount != 1 || !streams->Enable || !streams->pInputSurface) return E_INVALIDARG;
    // Uses the crop and colour space that are set at this moment, so both must be set before the
    // blit that needs them.
    return stateOf(processor).blit(InputView::pixelsOf(streams->pInputSurface), OutputView::pixelsOf(output));
}

}  // namespace compat::d3d
