// The decoder with its surfaces, and the pictures that come out of them.

#include "ffmpeg_native/hardware_surface_decoder/directx/d3d9_hw_surface_decoder.h"

extern "C" {
#include <libavutil/macros.h>
}

namespace {

// The length of the array in `createDecoder` that `CreateSurface` fills. `canCreateDecoder` turns
// larger pools away before anything is written.
constexpr UINT kMaxSurfaces = 64;

// One surface of the decoder's pool. The handle is a borrowed pointer, good for as long as this
// object holds its reference.
struct d3d9_surface_t final : va_surface_t {
    /// Takes over the caller's reference.
    explicit d3d9_surface_t(IDirect3DSurface9* created) { surface.Attach(created); }
    void* handle() const override { return surface.Get(); }

    ComPtr<IDirect3DSurface9> surface;
};

auto* get_builder() {
    using namespace LMSurfaceInterop;
    return dxva::registeredBuilder<D3D9SurfaceInterOpBuilder>(INTEROP_D3D9, "INTEROP_D3D9",
                                                              "D3D9SurfaceInterOpBuilder");
}

/// The planes of a locked surface, by the standard layout of its fourcc.
MappedSurface planesOf(const D3DSURFACE_DESC& description, const D3DLOCKED_RECT& locked) {
    const auto* const bits = static_cast<const uint8_t*>(locked.pBits);
    const int height = static_cast<int>(description.Height);
    // One plane address and one pitch are set here, and IMC3 is the format that gets all three
    // below. YV12 stores V before U, hence the swap.
    MappedSurface surface{.format = dxva::pixelFormatOfFourcc(description.Format),
                          .size = {static_cast<int32_t>(description.Width), height},
                          .planes = {bits},
                          .pitches = {locked.Pitch},
                          .swapChroma = description.Format == dxva::kYV12};
    if (description.Format == dxva::kIMC3) {
        // Its chroma planes have the luma's pitch, and each begins on a multiple of 16 rows.
        const ptrdiff_t cbRow = FFALIGN(height, 16);
        // For a height of 1080, Cb begins at row 1088. Its 540 rows end at 1628, so Cr begins at
        // row 1632.
        const ptrdiff_t crRow = FFALIGN(cbRow + height / 2, 16);
        surface.planes = {bits, bits + cbRow * locked.Pitch, bits + crRow * locked.Pitch};
        surface.pitches.fill(locked.Pitch);
    }
    return surface;
}

}  // namespace

std::unique_ptr<ffmpeg_hw_surface_decoder> ffmpeg_hw_surface_decoder::create_hw_decoder_dxva2(AVCodecContext* context) {
    // Asked for whatever the copy mode, so without a registered creator there is no Direct3D 9
    // decoder even for copied pictures.
    if (get_creator(LMSurfaceInterop::INTEROP_D3D9)) return std::make_unique<VideoDecoderDXVA>(context);
    QRV_ERROR("No d3d9 interop creator registered. Cannot create d3d9 hw surface decoder.\n");
    return nullptr;
}

VideoDecoderDXVA::VideoDecoderDXVA(AVCodecContext* context) : VideoDecoderD3D(context) {
    // The result is not needed here: a failed load leaves `d3d9_dll` empty, and `createDevice`
    // tests that.
    loadDll();
    description = "DirectX Video Acceleration";
}

VideoDecoderDXVA::~VideoDecoderDXVA() {
    // Without a `close` these would outlive the libraries.
    dropSurfaces();
    // The decoder goes before the device it was made from. These calls belong here because a base
    // class destructor can no longer reach the overrides of this class.
    destroyDecoder();
    destroyDevice();
}

bool VideoDecoderDXVA::prepareInterop() {
    // Copied pictures are read through a lock on the surface and need no interop.
    if (copy_mode != zeroCopy) return true;
    auto* const builder = get_builder();
    // Should `create` give null, this still counts as success, and `outputFrame` falls back to
    // copying.
    if (builder) interop_res.reset(builder->create(d3ddev.Get(), ::d3d9::InteropAuto));
    return builder != nullptr;
}

void VideoDecoderDXVA::notifyInteropClosing() {
    // There is no interop in the copying modes, nor after `destroyDevice`, which can run again
    // from the destructor.
    if (interop_res) interop_res->set_is_starting_close();
}

bool VideoDecoderDXVA::createDecoder(AVCodecID codec, int width, int height, Surfaces& pool) {
    const auto nb_surfaces = static_cast<UINT>(pool.size());
    // Borrowed pointers for `CreateVideoDecoder`. The references are held by `pool`.
    IDirect3DSurface9* surface_list[kMaxSurfaces] = {};
    // The checks must come first, as they establish that the service exists and that the surfaces
    // fit into the list.
    if (!canCreateDecoder(nb_surfaces) || !createSurfaces(width, height, surface_list, pool)) return false;

    // This is the size as passed in, while the surfaces were made with the aligned one.
    const DXVA2_VideoDesc dsc{.SampleWidth = static_cast<UINT>(width),
                              .SampleHeight = static_cast<UINT>(height),
                              .Format = D3DFORMAT(fourcc)};
    if (!chooseConfig(codec, dsc)) return false;
    // Uses the `cfg` that `chooseConfig` has just filled. FFmpeg later gets the same one through
    // `setupAVVAContext`.
    if (!DX_OK(vs->CreateVideoDecoder(codec_guid, &dsc, &cfg, surface_list, nb_surfaces, &decoder))) return false;
    QRV_DETAIL("IDirectXVideoDecoderService.CreateVideoDecoder succeed. decoder=%p", static_cast<void*>(decoder.Get()));
    return true;
}

bool VideoDecoderDXVA::canCreateDecoder(UINT surfaceCount) const {
    if (!vs || !d3ddev) {
        QRV_WARN("dx video surface is not ready. IDirectXVideoService: %p, IDirect3DDevice9: %p",
                 static_cast<void*>(vs.Get()), static_cast<void*>(d3ddev.Get()));
        return false;
    }
    // `fourccFor` returns 0 when it finds no format, and no surface can be made from that.
    if (fourcc == 0) {
        QRV_ERROR("invalid fourcc: %u\n", fourcc);
        return false;
    }
    if (surfaceCount > kMaxSurfaces) {
        QRV_ERROR("invlaid surface count: %u, %u\n", surfaceCount, kMaxSurfaces);
        return false;
    }
    return true;
}

/// The surfaces go to `list`, and their references to `pool`.
bool VideoDecoderDXVA::createSurfaces(int width, int height, IDirect3DSurface9** list, Surfaces& pool) {
    const int count = static_cast<int>(pool.size());
    QRV_DETAIL("IDirectXVideoDecoderService=%p nb_surfaces=%d surface %dx%d", static_cast<void*>(vs.Get()), count,
               align(width), align(height));
    // The service counts back buffers, and makes one surface more than that. For a pool of 20 it
    // is asked for 19.
    const HRESULT result = vs->CreateSurface(align(width), align(height), count - 1, D3DFORMAT(fourcc), D3DPOOL_DEFAULT,
                                             0, DXVA2_VideoDecoderRenderTarget, list, nullptr);
    if (!DX_OK_AS("vs->CreateSurface(aligned(w), aligned(h), nb_surfaces - 1, fourccToD3D(format_fcc), "
                  "D3DPOOL_DEFAULT, 0, DXVA2_VideoDecoderRenderTarget, surface_list, 0)",
                  result)) {
        // Singles out a lack of video memory. Another error clears the flag.
        video_oom = result == D3DERR_OUTOFVIDEOMEMORY;
        return false;
    }
    // `CreateSurface` has added a reference to each surface, and the pool entry takes it over
    // without adding another.
    for (int index = 0; index < count; ++index) pool[index] = std::make_shared<d3d9_surface_t>(list[index]);
    QRV_DETAIL("IDirectXVideoAccelerationService_CreateSurface succeed with %d surfaces (%dx%d)", count, width, height);
    return true;
}

bool VideoDecoderDXVA::chooseConfig(AVCodecID codec, const DXVA2_VideoDesc& dsc) {
    UINT cfg_count = 0;
    DXVA2_ConfigPictureDecode* cfg_list = nullptr;
    // NOLINTNEXTLINE(modernize-use-nullptr): the call is logged as it is written
    if (!DX_OK(vs->GetDecoderConfigurations(codec_guid, &dsc, 0, &cfg_count, &cfg_list))) return false;
    // The service allocates the list and the caller must free it. The owner does so on return,
    // after the chosen entry was written to `cfg`.
    const TaskMemory owner(cfg_list);
    // A score of 0 or less means that no configuration is usable.
    return dxva::SelectConfig<DXVA2_ConfigPictureDecode>(codec, {cfg_list, cfg_count}, cfg) > 0;
}

void VideoDecoderDXVA::destroyDecoder() {
    decoder.Reset();
}

// FFmpeg gets borrowed pointers to the decoder and to `cfg`, so both must stay in place while it
// decodes. Call this after `createDecoder`, or the decoder pointer is null.
void* VideoDecoderDXVA::setupAVVAContext() {
    hwctx.decoder = decoder.Get();
    hwctx.cfg = &cfg;
    describePool(hwctx, QRVLog::Detail);
    return &hwctx;
}

std::shared_ptr<LMVideoImageBuffer> VideoDecoderDXVA::outputFrame(AVFrame* frame, int /*pixelFormat*/, int width,
                                                                  int height) {
    // FFmpeg puts the surface of a DXVA2 frame into the fourth data pointer.
    auto* const surface = reinterpret_cast<IDirect3DSurface9*>(frame->data[3]);
    if (!hasSurface(*frame) || !surface || !avctx) return nullptr;
    // Once the interop reports a failed mapping, later pictures are copied instead, so playback
    // can go on without zero-copy.
    const bool share = copy_mode == zeroCopy && interop_res && !interop_res->get_surface_map_failed();
    return share ? shareSurface(*frame, {width, height}, surface) : copySurface(*frame, {width, height}, surface);
}

std::shared_ptr<LMVideoImageBuffer> VideoDecoderDXVA::shareSurface(const AVFrame& frame, LMVideoSize size,
                                                                   IDirect3DSurface9* surface) const {
    auto* const builder = get_builder();
    // Without a builder the interop is null too, and the caller gets no picture.
    const std::shared_ptr<::d3d9::SurfaceInterop> interop(builder ? builder->build(interop_res) : nullptr);
    if (!interop) return nullptr;
    interop->setSurface(surface, size.width, size.height);
    return makeZeroCopyPicture(frame, size, LMPixelFormatEx::PixelFormat::RGB32, interop);
}

std::shared_ptr<LMVideoImageBuffer> VideoDecoderDXVA::copySurface(const AVFrame& frame, LMVideoSize size,
                                                                  IDirect3DSurface9* surface) {
    // The lock lasts until the function returns, so the mapped planes stay readable throughout
    // `copyToFrame`.
    const dx::ScopedD3DLock lock(surface);
    if (FAILED(lock.result())) QRV_WARN("Failed to lock surface - result: %x", static_cast<unsigned>(lock.result()));
    // A failed lock ends here as well, because `ScopedD3DLock` then clears both fields.
    if (lock.Pitch == 0 || !lock.pBits) return nullptr;

    D3DSURFACE_DESC layout{};
    // The planes are located by the height of the surface itself. It is aligned and may exceed
    // that of the picture, so `size` would give wrong offsets.
    surface->GetDesc(&layout);
    const MappedSurface mapped = planesOf(layout, lock);
    if (!mapped.format.isValid()) {
        QRV_WARN("unsupported dxva pixel format: %#x", layout.Format);
        return nullptr;
    }
    // Comes after the checks, so a surface that cannot be locked or has an unknown format does not
    // get this far.
    switchToGenericCopy();
    return copyToFrame(frame, size, mapped);
}
