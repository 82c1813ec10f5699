// The decoder with its surfaces, and the pictures that come out of them.

#include "ffmpeg_native/hardware_surface_decoder/directx/d3d11_hw_surface_decoder.h"

namespace {

/// The views are all that holds the texture array.
struct d3d11_surface_t final : va_surface_t {
    explicit d3d11_surface_t(ComPtr<ID3D11VideoDecoderOutputView> view) : view(std::move(view)) {}
    void* handle() const override { return view.Get(); }

    const ComPtr<ID3D11VideoDecoderOutputView> view;
};

auto* get_builder() {
    using namespace LMSurfaceInterop;
    return dxva::registeredBuilder<D3D11SurfaceInterOpBuilder>(INTEROP_D3D11, "INTEROP_D3D11",
                                                               "D3D11SurfaceInterOpBuilder");
}

D3D11_TEXTURE2D_DESC descriptionOf(ID3D11Texture2D& texture) {
    D3D11_TEXTURE2D_DESC description{};
    texture.GetDesc(&description);
    return description;
}

LMVideoSize sizeOf(ID3D11Texture2D& texture) {
    const D3D11_TEXTURE2D_DESC description = descriptionOf(texture);
    return {static_cast<int32_t>(description.Width), static_cast<int32_t>(description.Height)};
}

}  // namespace

std::unique_ptr<ffmpeg_hw_surface_decoder> ffmpeg_hw_surface_decoder::create_hw_decoder_d3d11(AVCodecContext* context) {
    // This is checked whatever the copy mode, so a decoder that would only copy needs a registered
    // creator too.
    if (get_creator(LMSurfaceInterop::INTEROP_D3D11)) return std::make_unique<VideoDecoderD3D11>(context);
    QRV_ERROR("No d3d11 interop creator registered. Cannot create d3d11 hw surface decoder.\n");
    return nullptr;
}

VideoDecoderD3D11::VideoDecoderD3D11(AVCodecContext* context)
    : VideoDecoderD3D(context), d3d11_dll(LoadLibraryW(L"d3d11.dll")) {
    description = "D3D11 Video Acceleration";
}

VideoDecoderD3D11::~VideoDecoderD3D11() {
    // The base would let go of them only when the library is gone.
    dropSurfaces();
}

// Only zero-copy needs a builder, and without one it fails. A resource that exists is given the
// present device in either mode. If create() yields nothing this still returns true, and
// createSurfaces() then prepares for copying.
bool VideoDecoderD3D11::prepareInterop() {
    if (copy_mode == zeroCopy) {
        auto* const builder = get_builder();
        if (!builder) return false;
        interop_res = std::shared_ptr<d3d11::InteropResource>(builder->create(d3d11::InteropAuto));
    }
    if (const auto resource = interop_res.load()) resource->setDevice(d3ddev);
    return true;
}

void VideoDecoderD3D11::notifyInteropClosing() {
    if (const auto resource = interop_res.load()) resource->set_is_starting_close();
}

// Turns false once the resource reports a failed mapping; outputFrame() then copies the pictures
// that follow.
bool VideoDecoderD3D11::isZeroCopyUsable() const {
    const auto resource = interop_res.load();
    return resource && !resource->get_surface_map_failed();
}

bool VideoDecoderD3D11::createDecoder(AVCodecID codec, int width, int height, Surfaces& pool) {
    if (!d3ddev) return false;
    const DXGI_FORMAT format = dxva::dxgiFormatOf(fourcc);
    if (format == DXGI_FORMAT_UNKNOWN) {
        QRV_ERROR("invalid format fourcc: %u, device: %s\n", fourcc, description.c_str());
        return false;
    }
    // The surfaces get the aligned size, while the decoder below is described with the unaligned
    // one.
    if (!createSurfaces(format, align(width), align(height), pool)) return false;

    const D3D11_VIDEO_DECODER_DESC decoderDesc{codec_guid, static_cast<UINT>(width), static_cast<UINT>(height), format};
    return chooseConfig(codec, decoderDesc) && DX_OK(d3dviddev->CreateVideoDecoder(&decoderDesc, &cfg, &d3ddec));
}

// Makes one texture array and a view for each slice, so a pool of 20 surfaces gets views of slices
// 0 to 19. A surface keeps only its view, which in turn holds the array.
bool VideoDecoderD3D11::createSurfaces(DXGI_FORMAT format, int width, int height, Surfaces& pool) {
    const D3D11_TEXTURE2D_DESC texDesc{.Width = static_cast<UINT>(width),
                                       .Height = static_cast<UINT>(height),
                                       .MipLevels = 1,
                                       .ArraySize = static_cast<UINT>(pool.size()),
                                       .Format = format,
                                       .SampleDesc = {.Count = 1},
                                       .Usage = D3D11_USAGE_DEFAULT,
                                       .BindFlags = D3D11_BIND_DECODER};
    ComPtr<ID3D11Texture2D> tex;
    // NOLINTNEXTLINE(modernize-use-nullptr): the call is logged as it is written
    if (!DX_OK(d3ddev->CreateTexture2D(&texDesc, 0, tex.GetAddressOf()))) return false;
    // Decoder textures in default usage cannot be mapped by the CPU, so copying needs a staging
    // texture. When sharing is expected none is made here, and prepareCopy() makes it if sharing
    // fails later.
    const bool copying = copy_mode != zeroCopy || !interop_res.load();
    if (copying && !createStagingTexture(*tex.Get())) return false;

    D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC viewDesc{codec_guid, D3D11_VDOV_DIMENSION_TEXTURE2D};
    for (auto& surface : pool) {
        ComPtr<ID3D11VideoDecoderOutputView> view;
        if (!DX_OK(d3dviddev->CreateVideoDecoderOutputView(tex.Get(), &viewDesc, &view))) return false;
        surface = std::make_shared<d3d11_surface_t>(std::move(view));
        ++viewDesc.Texture2D.ArraySlice;
    }
    QRV_DETAIL("ID3D11VideoDecoderOutputView %u surfaces (%dx%d)", texDesc.ArraySize, width, height);
    return true;
}

bool VideoDecoderD3D11::createStagingTexture(ID3D11Texture2D& source) {
    // Taking the address of texture_cpu for the call releases the old texture first. If the call
    // fails there is none left, and prepareCopy() tries again with the next picture.
    const D3D11_TEXTURE2D_DESC texDesc = dx::stagingDescriptionFor(source);
    // NOLINTNEXTLINE(modernize-use-nullptr): the call is logged as it is written
    return DX_OK(d3ddev->CreateTexture2D(&texDesc, 0, &texture_cpu));
}

// Reads all configurations the driver offers for this decoder and lets SelectConfig() pick one
// into cfg. A result of 0 or less means that none will do, and the decoder is not created.
bool VideoDecoderD3D11::chooseConfig(AVCodecID codec, const D3D11_VIDEO_DECODER_DESC& decoderDesc) {
    UINT cfg_count = 0;
    if (!DX_OK(d3dviddev->GetVideoDecoderConfigCount(&decoderDesc, &cfg_count))) return false;
    std::vector<D3D11_VIDEO_DECODER_CONFIG> cfg_list(cfg_count);
    for (UINT i = 0; i < cfg_count; ++i) {
        if (!DX_OK(d3dviddev->GetVideoDecoderConfig(&decoderDesc, i, &cfg_list[i]))) return false;
    }
    return dxva::SelectConfig<D3D11_VIDEO_DECODER_CONFIG>(codec, cfg_list, cfg) > 0;
}

void VideoDecoderD3D11::destroyDecoder() {
    texture_cpu.Reset();
    d3ddec.Reset();
}

// The context holds plain pointers without references of its own. It has to be filled again after
// a new decoder is made, and the decoder, the video context and cfg must last as long as FFmpeg
// uses it.
void* VideoDecoderD3D11::setupAVVAContext() {
    hwctx.decoder = d3ddec.Get();
    hwctx.video_context = d3dvidctx.Get();
    hwctx.cfg = &cfg;
    describePool(hwctx, QRVLog::Warning);
    return &hwctx;
}

std::shared_ptr<LMVideoImageBuffer> VideoDecoderD3D11::outputFrame(AVFrame* frame, int /*pixelFormat*/, int width,
                                                                   int height) {
    if (!avctx->hwaccel_context) {
        QRV_ERROR("should not happen: decoder is not a hardware decoder.%s", avcodec_get_name(avctx->codec_id));
        return nullptr;
    }
    if (!hasSurface(*frame) || !d3ddev) return nullptr;

    // For this pixel format FFmpeg keeps the output view in data[3].
    auto* const view = reinterpret_cast<ID3D11VideoDecoderOutputView*>(frame->data[3]);
    if (!view) {
        QRV_WARN("Get D3D11 surface error");
        return nullptr;
    }
    D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC viewDesc{};
    view->GetDesc(&viewDesc);
    // The view tells which slice of the array the picture is in; its resource is the array itself.
    // The references taken here keep the texture alive while the picture is made, even if the pool
    // has been replaced since.
    Slice slice{.index = viewDesc.Texture2D.ArraySlice};
    ComPtr<ID3D11Resource> resource;
    view->GetResource(&resource);
    if (!resource || FAILED(resource.As(&slice.texture))) {
        QRV_WARN("Get D3D11 texture error");
        return nullptr;
    }

    const bool share = copy_mode == zeroCopy && isZeroCopyUsable();
    return share ? shareSlice(*frame, {width, height}, slice) : copySlice(*frame, {width, height}, slice);
}

// No pixels are moved: the interop object gets the texture and the slice index. If it cannot be
// built this picture is lost, as there is no change to copying at this point.
std::shared_ptr<LMVideoImageBuffer> VideoDecoderD3D11::shareSlice(const AVFrame& frame, LMVideoSize size,
                                                                  const Slice& slice) const {
    auto* const builder = get_builder();
    const auto resource = interop_res.load();
    const std::shared_ptr<d3d11::SurfaceInterop> interop(builder ? builder->build(resource) : nullptr);
    if (!interop) return nullptr;
    interop->setSurface(slice.texture, static_cast<int>(slice.index), size.width, size.height);
    return makeZeroCopyPicture(frame, size, resource->pixelFormatOf(descriptionOf(*slice.texture.Get()).Format),
                               interop);
}

std::shared_ptr<LMVideoImageBuffer> VideoDecoderD3D11::copySlice(const AVFrame& frame, LMVideoSize size,
                                                                 const Slice& slice) {
    if (!prepareCopy(*slice.texture.Get())) return nullptr;
    // The texture has one mip level, so the slice index is also the subresource number: slice 3 is
    // 0 + 3 * 1 = 3. The slice lands in the staging texture's only subresource.
    d3dctx->CopySubresourceRegion(texture_cpu.Get(), 0, 0, 0, 0, slice.texture.Get(), slice.index, nullptr);
    // Stays mapped until the return expression has been evaluated, so the plane pointer is valid
    // while copyToFrame() reads it.
    const dx::ScopedMap mapped(kLogTag, d3dctx, texture_cpu);
    if (!mapped.pData) return nullptr;
    // The size passed along is the texture's, since in a mapped NV12 texture the chroma follows
    // the full texture height. For 1080 picture rows in a texture of 1088, it starts at row 1088.
    return copyToFrame(frame, size,
                       {.format = dxva::pixelFormatOfFourcc(fourcc),
                        .size = sizeOf(*texture_cpu.Get()),
                        .planes = {static_cast<const uint8_t*>(mapped.pData)},
                        .pitches = {static_cast<int>(mapped.RowPitch)}});
}

/// Makes sure of the copy mode and of a staging texture for `source`. After a change of size FFmpeg may still hand out
/// frames of the previous pool, so the context's size does not tell.
bool VideoDecoderD3D11::prepareCopy(ID3D11Texture2D& source) {
    // In zero-copy mode this is never enough, even with a fitting texture, because the mode still
    // has to change below.
    if (copy_mode != zeroCopy && texture_cpu && sizeOf(*texture_cpu.Get()) == sizeOf(source)) return true;
    // A failure returns before the mode is changed, so the next picture starts from the same
    // state.
    if (!createStagingTexture(source)) return false;
    if (copy_mode != zeroCopy) {
        QRV_TRACE("decoder %p, %p start with copy mode %d.", static_cast<void*>(this), static_cast<void*>(avctx),
                  copy_mode.load());
    }
    switchToGenericCopy();
    return true;
}
