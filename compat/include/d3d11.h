/*
 * Declares the Direct3D 11 interfaces through which a host creates textures, has video decoded
 * into them, converts it to BGRA and reads it back. Decoding starts from ID3D11VideoDevice: a
 * profile, a format check, a configuration, then the decoder and its output views. Conversion
 * starts from an enumerator, which the processor and its views need, and ends in
 * VideoProcessorBlt. For reading back, CopySubresourceRegion fills a staging texture that Map then
 * opens. Many of Windows' methods are left out, so the vtables differ, and objects and callers
 * must both be compiled against these declarations.
 */
#pragma once

// Direct3D 11 as far as video needs it, emulated in memory: see compat/direct3d.h.

#include <d3d10.h>
#include <dxgi.h>
#include <unknwn.h>

struct ID3D11Device;

// Resources

enum D3D11_USAGE : UINT { D3D11_USAGE_DEFAULT = 0, D3D11_USAGE_STAGING = 3 };
enum D3D11_MAP : UINT { D3D11_MAP_READ = 1, D3D11_MAP_WRITE = 2 };

constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DECODER = 0x200;
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

// Only declared, like D3D11_SUBRESOURCE_DATA: a caller can hardly pass anything but null, which
// suits methods that take no box and no initial data.
struct D3D11_BOX;
struct D3D11_SUBRESOURCE_DATA;

struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    // Direct3D 11 numbers subresources as mip + slice * MipLevels. With one mip level that is the
    // slice itself: 0 + 5 * 1 = 5.
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    // Bytes from one row to the next, which may exceed the visible width, so copy row by row. In a
    // mapped NV12 texture the chroma begins at RowPitch * Height: for a pitch of 2048 and 1080
    // lines, at 2211840.
    UINT RowPitch;
};

// Has no GetDevice of its own; from a view the way to the device is GetResource and then
// ID3D11Resource::GetDevice.
struct ID3D11DeviceChild : IUnknown {
    // Belongs to the type, so a template can find the id from the interface alone. A derived
    // interface must declare its own, or the name would quietly resolve to its base's id.
    static constexpr IID kIid{0x1841E5C8, 0x16B0, 0x489B, {0xBC, 0xC8, 0x44, 0xCF, 0xB0, 0xD5, 0xDE, 0xAE}};

    /// Nothing here reads private data back, so an object need not keep it.
    virtual HRESULT SetPrivateData(REFGUID /*guid*/, UINT /*size*/, const void* /*data*/) { return E_NOTIMPL; }
};

struct ID3D11Resource : ID3D11DeviceChild {
    static constexpr IID kIid{0xDC8E63F3, 0xD12B, 0x4952, {0xB4, 0x7B, 0x5E, 0x45, 0x02, 0x6A, 0x86, 0x2D}};

    virtual void GetDevice(ID3D11Device** device) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
    static constexpr IID kIid{0x6F15AAF2, 0xD208, 0x4E89, {0x9A, 0xB4, 0x48, 0x95, 0x35, 0xD3, 0x4F, 0x9C}};

    virtual void GetDesc(D3D11_TEXTURE2D_DESC* description) = 0;
};

struct ID3D11View : ID3D11DeviceChild {
    static constexpr IID kIid{0x839D1216, 0xBB2E, 0x412B, {0xB7, 0xF4, 0xA9, 0xDB, 0xEB, 0xE0, 0x8E, 0xD1}};

    virtual void GetResource(ID3D11Resource** resource) = 0;
};

// The device

struct ID3D11DeviceContext : ID3D11DeviceChild {
    static constexpr IID kIid{0xC0BFA96C, 0xE089, 0x44FB, {0x8E, 0xAF, 0x26, 0xF8, 0x79, 0x61, 0x90, 0xDA}};

    /// Copies a whole slice, to (0, 0, 0) and without a box, between textures of one size and format.
    virtual void CopySubresourceRegion(ID3D11Resource* target, UINT targetSlice, UINT x, UINT y, UINT z,
                                       ID3D11Resource* source, UINT sourceSlice, const D3D11_BOX* box) = 0;
    /// Only a staging texture with the matching CPU access can be mapped, and only once at a time.
    virtual HRESULT Map(ID3D11Resource* resource, UINT slice, D3D11_MAP access, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT slice) = 0;
};

struct ID3D11Device : IUnknown {
    static constexpr IID kIid{0xDB6F6DDB, 0xAC77, 0x4E88, {0x82, 0x53, 0x81, 0x9D, 0xF9, 0xBB, 0xF1, 0x40}};

    /// One mip level and no initial data.
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* description, const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture2D** texture) = 0;
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// In Direct3D 11 an explicit adapter goes with UNKNOWN; HARDWARE is for a null adapter and is
// rejected together with an explicit one.
enum D3D_DRIVER_TYPE : UINT { D3D_DRIVER_TYPE_UNKNOWN = 0, D3D_DRIVER_TYPE_HARDWARE = 1 };
enum D3D_FEATURE_LEVEL : UINT;

constexpr UINT D3D11_SDK_VERSION = 7;
constexpr UINT D3D11_CREATE_DEVICE_DEBUG = 0x2;
constexpr UINT D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800;

/// "D3D11CreateDevice" of d3d11.dll. There is no debug layer, so asking for it fails.
using PFN_D3D11_CREATE_DEVICE = HRESULT (*)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                                            const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                            ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                            ID3D11DeviceContext** context);

// Decoding

struct D3D11_VIDEO_DECODER_DESC {
    GUID Guid;
    UINT SampleWidth;
    UINT SampleHeight;
    DXGI_FORMAT OutputFormat;
};

struct D3D11_VIDEO_DECODER_CONFIG {
    GUID guidConfigBitstreamEncryption;
    UINT ConfigBitstreamRaw;
};

enum D3D11_VDOV_DIMENSION : UINT { D3D11_VDOV_DIMENSION_TEXTURE2D = 1 };

struct D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC {
    GUID DecodeProfile;
    D3D11_VDOV_DIMENSION ViewDimension;
    struct {
        // Which slice of the texture array the view writes. A pool of 20 surfaces can be one
        // texture with ArraySize 20 and views for slices 0 to 19.
        UINT ArraySlice;
    } Texture2D;
};

// Has no methods of its own, and no call here submits compressed data. Pictures reach the lent
// surfaces through compat/hwaccel.h.
struct ID3D11VideoDecoder : ID3D11DeviceChild {
    static constexpr IID kIid{0x3C9C5B51, 0x995D, 0x48D1, {0x9B, 0x8D, 0xFA, 0x5C, 0xAE, 0xDE, 0xD6, 0x5C}};
};

struct ID3D11VideoDecoderOutputView : ID3D11View {
    static constexpr IID kIid{0xC2931AEA, 0x2A85, 0x4F20, {0x86, 0x0F, 0xFB, 0xA1, 0xFD, 0x25, 0x6E, 0x18}};

    virtual void GetDesc(D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC* description) = 0;
};

// Video processing

enum D3D11_VIDEO_FRAME_FORMAT : UINT { D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE = 0 };
enum D3D11_VIDEO_USAGE : UINT { D3D11_VIDEO_USAGE_PLAYBACK_NORMAL = 0 };
enum D3D11_VPIV_DIMENSION : UINT { D3D11_VPIV_DIMENSION_TEXTURE2D = 1 };
enum D3D11_VPOV_DIMENSION : UINT { D3D11_VPOV_DIMENSION_TEXTURE2D = 1 };

// Bits of the mask from CheckVideoProcessorFormat, so test them with & rather than ==.
constexpr UINT D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT = 1;
constexpr UINT D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT = 2;
constexpr UINT D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235 = 1;
constexpr UINT D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255 = 2;

struct D3D11_VIDEO_PROCESSOR_CONTENT_DESC {
    D3D11_VIDEO_FRAME_FORMAT InputFrameFormat;
    DXGI_RATIONAL InputFrameRate;
    UINT InputWidth;
    UINT InputHeight;
    DXGI_RATIONAL OutputFrameRate;
    UINT OutputWidth;
    UINT OutputHeight;
    D3D11_VIDEO_USAGE Usage;
};

struct D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC {
    UINT FourCC;
    D3D11_VPIV_DIMENSION ViewDimension;
    struct {
        UINT MipSlice;
        UINT ArraySlice;
    } Texture2D;
};

struct D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC {
    D3D11_VPOV_DIMENSION ViewDimension;
    struct {
        UINT MipSlice;
    } Texture2D;
};

struct D3D11_VIDEO_PROCESSOR_COLOR_SPACE {
    UINT YCbCr_Matrix : 1;  ///< 0 for BT.601, 1 for BT.709.
    // Two bits, enough for the NOMINAL_RANGE constants 1 and 2. A value of 4 would be cut to 0.
    UINT Nominal_Range : 2;
};

// Its settings are made through ID3D11VideoContext, whose methods take the processor as their
// first argument.
struct ID3D11VideoProcessor : ID3D11DeviceChild {
    static constexpr IID kIid{0x1D7B0652, 0x185F, 0x41C6, {0x85, 0xCE, 0x0C, 0x5B, 0xE3, 0xD4, 0xAE, 0x6C}};
};

struct ID3D11VideoProcessorEnumerator : ID3D11DeviceChild {
    static constexpr IID kIid{0x31627037, 0x53AB, 0x4200, {0x90, 0x61, 0x05, 0xFA, 0xA9, 0xAB, 0x45, 0xF9}};

    /// The YCbCr formats are inputs and BGRA is the output.
    virtual HRESULT CheckVideoProcessorFormat(DXGI_FORMAT format, UINT* support) = 0;
};

struct ID3D11VideoProcessorInputView : ID3D11View {
    static constexpr IID kIid{0x11EC5A5F, 0x51DC, 0x4945, {0xAB, 0x34, 0x6E, 0x8C, 0x21, 0x30, 0x0E, 0xA5}};
};

struct ID3D11VideoProcessorOutputView : ID3D11View {
    static constexpr IID kIid{0xA048285E, 0x25A9, 0x4527, {0xBD, 0x93, 0xD6, 0x8B, 0x68, 0xC4, 0x42, 0x54}};
};

struct D3D11_VIDEO_PROCESSOR_STREAM {
    BOOL Enable;
    // A raw pointer that holds no reference, so the view must stay alive until VideoProcessorBlt
    // returns.
    ID3D11VideoProcessorInputView* pInputSurface;
};

// The video sides of the device and of its context

struct ID3D11VideoDevice : IUnknown {
    // Reached with QueryInterface from ID3D11Device, from which it does not inherit.
    static constexpr IID kIid{0x10EC4D5B, 0x975A, 0x4689, {0xB9, 0xE4, 0xD0, 0xAA, 0xC3, 0x0F, 0xE3, 0x33}};

    virtual UINT GetVideoDecoderProfileCount() = 0;
    virtual HRESULT GetVideoDecoderProfile(UINT index, GUID* profile) = 0;
    // Success only means that the question was answered; the answer is in `supported`.
    virtual HRESULT CheckVideoDecoderFormat(const GUID* profile, DXGI_FORMAT format, BOOL* supported) = 0;
    virtual HRESULT GetVideoDecoderConfigCount(const D3D11_VIDEO_DECODER_DESC* description, UINT* count) = 0;
    virtual HRESULT GetVideoDecoderConfig(const D3D11_VIDEO_DECODER_DESC* description, UINT index,
                                          D3D11_VIDEO_DECODER_CONFIG* config) = 0;
    virtual HRESULT CreateVideoDecoder(const D3D11_VIDEO_DECODER_DESC* description,
                                       const D3D11_VIDEO_DECODER_CONFIG* config, ID3D11VideoDecoder** decoder) = 0;
    virtual HRESULT CreateVideoDecoderOutputView(ID3D11Resource* resource,
                                                 const D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC* description,
                                                 ID3D11VideoDecoderOutputView** view) = 0;

    virtual HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* content,
                                                   ID3D11VideoProcessorEnumerator** enumerator) = 0;
    virtual HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversion,
                                         ID3D11VideoProcessor** processor) = 0;
    virtual HRESULT CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                                  const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* description,
                                                  ID3D11VideoProcessorInputView** view) = 0;
    virtual HRESULT CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                                   const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* description,
                                                   ID3D11VideoProcessorOutputView** view) = 0;
};

/// A processor has one stream, which it stretches over the whole output.
struct ID3D11VideoContext : ID3D11DeviceChild {
    static constexpr IID kIid{0x61F21C45, 0x3C0E, 0x4A74, {0x9C, 0xEA, 0x67, 0x10, 0x0D, 0x9A, 0xD5, 0xE4}};

    // Right and bottom are exclusive. This can cut off coding padding: H.264 codes 1080 lines as
    // 68 * 16 = 1088, and {0, 0, 1920, 1080} leaves out the last 8.
    virtual void VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                                   const RECT* rect) = 0;
    // On by default in Direct3D 11, where a driver may then alter the picture; turn it off for a
    // plain conversion.
    virtual void VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor* processor, UINT stream,
                                                           BOOL enable) = 0;
    virtual void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                                   const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) = 0;
    // The setters above return nothing, so this is the first call of the interface that can report
    // a failure. `streamCount` is the length of `streams`.
    virtual HRESULT VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* output,
                                      UINT outputFrame, UINT streamCount,
                                      const D3D11_VIDEO_PROCESSOR_STREAM* streams) = 0;
};
