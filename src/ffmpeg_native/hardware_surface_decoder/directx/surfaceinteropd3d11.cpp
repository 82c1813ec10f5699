/*
 * Lends one slice of a decoded Direct3D 11 texture to whoever draws it. setSurface records the
 * texture, slice and size, and has to come before map, which returns null without a texture. The
 * real mapping is left to resource_, which also receives the unmap calls and the two notifications
 * once the base class has handled them.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/surfaceinteropd3d11.h>
#include <vuder/log.h>

#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"
#include "ffmpeg_native/platform/windows/dxvaformats.h"

namespace d3d11 {
namespace {
constexpr char kLogTag[] = "D3D11 Interop";
}

InteropResource::~InteropResource() = default;

// This default has nothing to undo for an id, so it reports success.
bool InteropResource::unmap(uint32_t /*id*/) {
    return true;
}

void SurfaceInterop::setSurface(ComPtr<ID3D11Texture2D> texture, int index, int width, int height) {
    texture_ = std::move(texture);
    index_ = index;
    width_ = width;
    height_ = height;
}

void* SurfaceInterop::map(SurfaceType type, const LMPixelFormatEx& /*format*/, void* handle, int plane) {
    if (!handle || !texture_) return nullptr;
    if (type == HostMemorySurface) return mapToHost();
    if (type != HostResourceSurface || !resource_) return nullptr;
    // The handle points to a uint32_t id, which the resource maps onto. The same handle comes back
    // as the sign of success, null as that of failure.
    return resource_->map(texture_, index_, *static_cast<uint32_t*>(handle), width_, height_, plane) ? handle : nullptr;
}

/// A handle has no way to describe host memory, so this goes no further than reading the slice back.
void* SurfaceInterop::mapToHost() {
    const D3D11_TEXTURE2D_DESC desc = dx::stagingDescriptionFor(*texture_.Get());
    ComPtr<ID3D11Device> dev;
    texture_->GetDevice(&dev);
    ComPtr<ID3D11Texture2D> tex;
    // NOLINTNEXTLINE(modernize-use-nullptr): the call is logged as it is written
    if (!DX_OK(dev->CreateTexture2D(&desc, 0, &tex))) return nullptr;

    ComPtr<ID3D11DeviceContext> context;
    dev->GetImmediateContext(&context);
    // index_ is used directly as the source subresource, which is right for a texture with a
    // single mip level: slice 3 is then subresource 3. The staging copy has just the one slice,
    // hence destination 0.
    context->CopySubresourceRegion(tex.Get(), 0, 0, 0, 0, texture_.Get(), index_, nullptr);
    if (const dx::ScopedMap mapped(kLogTag, context, tex); mapped.pData) {
        const auto format = dxva::pixelFormatOfFourcc(dxva::fourccOf(desc.Format));
        QRV_DETAIL("a surface of format %d is not mapped to host memory", static_cast<int>(format));
    }
    // Null is the result after a successful read too, so a caller cannot tell the two cases apart.
    return nullptr;
}

void SurfaceInterop::unmap(void* handle) {
    if (handle && resource_) resource_->unmap(*static_cast<uint32_t*>(handle));
}

void SurfaceInterop::set_hardware_surface_share_failed() {
    VideoSurfaceInterop::set_hardware_surface_share_failed();
    if (resource_) resource_->set_surface_map_failed();
}

void SurfaceInterop::set_display_closing_in_uithread() {
    VideoSurfaceInterop::set_display_closing_in_uithread();
    if (resource_) resource_->set_is_starting_close_ui();
}

}  // namespace d3d11
