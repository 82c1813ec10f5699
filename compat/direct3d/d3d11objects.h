/*
 * Declares the Direct3D 11 objects that the device and the video code share. A Texture owns one
 * Pixels for each array slice, and a View refers to one of them while holding a reference to the
 * texture. VideoDevice and VideoContext carry the video methods, to be mixed into the concrete
 * device and context. Data flows from views to pixels: the video calls take view interfaces and
 * reach the pictures through pixelsOf.
 */
#pragma once

#include <d3d11.h>

#include <deque>

#include "direct3d/emulation.h"
#include "direct3d/pixels.h"

namespace compat::d3d {

/// The format as `Pixels` names it; 0 for one that it cannot hold.
DWORD pixelsFormatOf(DXGI_FORMAT format);

class Texture : public Object<ID3D11Texture2D, ID3D11Resource, ID3D11DeviceChild> {
public:
    Texture(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& description);

    void GetDevice(ID3D11Device** device) override { handOut(device_, device); }
    void GetDesc(D3D11_TEXTURE2D_DESC* result) override { *result = description; }

    /// Null when there is no resource or no such slice.
    static Pixels* slice(ID3D11Resource* resource, UINT index);

    // Fixed at creation and public, because Map checks its usage and CPU access and the video code
    // its bind flags.
    const D3D11_TEXTURE2D_DESC description;

private:
    // Keeps the device alive for as long as the texture. The device holds no reference back to its
    // textures, so this makes no cycle.
    const ComPtr<ID3D11Device> device_;
    // Views keep references to these elements, so the sequence must not change after the
    // constructor. A deque also adds elements without moving the earlier ones.
    std::deque<Pixels> slices_;
};

/// One slice of a texture, which it keeps alive.
template <typename Interface>
class View : public Object<Interface, ID3D11View, ID3D11DeviceChild> {
public:
    View(ID3D11Resource* resource, Pixels& pixels) : pixels(pixels), resource_(resource) {}

    void GetResource(ID3D11Resource** resource) override { handOut(resource_, resource); }

    // The cast is valid only for views made by this class or derived from it, and it checks
    // nothing. Callers must rule out null first, as VideoProcessorBlt does.
    static Pixels& pixelsOf(Interface* view) { return static_cast<View*>(view)->pixels; }

private:
    // Points into the texture behind resource_, so it is valid only because that reference is
    // held.
    Pixels& pixels;
    const ComPtr<ID3D11Resource> resource_;
};

/// The video side of a device, which supplies the reference counting.
class VideoDevice : public ID3D11VideoDevice {
public:
    UINT GetVideoDecoderProfileCount() override;
    HRESULT GetVideoDecoderProfile(UINT index, GUID* profile) override;
    HRESULT CheckVideoDecoderFormat(const GUID* profile, DXGI_FORMAT format, BOOL* supported) override;
    HRESULT GetVideoDecoderConfigCount(const D3D11_VIDEO_DECODER_DESC* description, UINT* count) override;
    HRESULT GetVideoDecoderConfig(const D3D11_VIDEO_DECODER_DESC* description, UINT index,
                                  D3D11_VIDEO_DECODER_CONFIG* config) override;
    HRESULT CreateVideoDecoder(const D3D11_VIDEO_DECODER_DESC* description, const D3D11_VIDEO_DECODER_CONFIG* config,
                               ID3D11VideoDecoder** decoder) override;
    HRESULT CreateVideoDecoderOutputView(ID3D11Resource* resource,
                                         const D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC* description,
                                         ID3D11VideoDecoderOutputView** view) override;

    HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* content,
                                           ID3D11VideoProcessorEnumerator** enumerator) override;
    HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversion,
                                 ID3D11VideoProcessor** processor) override;
    HRESULT CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                          const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* description,
                                          ID3D11VideoProcessorInputView** view) override;
    HRESULT CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                           const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* description,
                                           ID3D11VideoProcessorOutputView** view) override;

protected:
    // Supplied by the concrete device. The profile and configuration queries read its lists at
    // each call, so no copy has to be kept in step.
    virtual const EmulatedAdapter& adapter() const = 0;

private:
    // Shared test for the calls that take a decoder description: false for null, or when the
    // adapter does not decode that profile into that output format.
    bool decodes(const D3D11_VIDEO_DECODER_DESC* description) const;
};

/// The video side of the immediate context, which supplies the reference counting.
class VideoContext : public ID3D11VideoContext {
public:
    // Like the colour space, the crop is remembered in the processor and affects later blits. The
    // stream number is ignored, since a blit takes exactly one stream.
    void VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                           const RECT* rect) override;
    // Accepted and ignored for either value, as the call has no result with which to refuse.
    void VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor*, UINT, BOOL) override {}
    void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                           const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) override;
    HRESULT VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* output, UINT outputFrame,
                              UINT streamCount, const D3D11_VIDEO_PROCESSOR_STREAM* streams) override;
};

}  // namespace compat::d3d
