/*
 * Lends a decoded Direct3D 9 surface to whoever draws it. setSurface stores the surface and its
 * size, map passes them with the caller's id to resource_, and unmap passes the id back. Without a
 * surface or a resource nothing is mapped, and null is returned.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/surfaceinteropd3d9.h>
#include <vuder/log.h>

#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"
#include "ffmpeg_native/platform/windows/dxvaformats.h"

namespace d3d9 {

InteropResource::~InteropResource() {
    releaseDX();
}

bool InteropResource::unmap(uint32_t /*id*/) {
    return true;
}

// Resetting an empty pointer does nothing, so this may run before the destructor calls it again.
void InteropResource::releaseDX() {
    dx_surface.Reset();
    dx_texture.Reset();
}

void SurfaceInterop::setSurface(IDirect3DSurface9* surface, int width, int height) {
    surface_ = surface;
    width_ = width;
    height_ = height;
}

void* SurfaceInterop::map(SurfaceType type, const LMPixelFormatEx& format, void* handle, int plane) {
    if (!handle || !surface_) return nullptr;
    if (type == HostMemorySurface) return mapToHost();
    // Unlike the Direct3D 11 counterpart, this one turns down a request for a format that is not
    // RGB.
    if (type != HostResourceSurface || !resource_ || !format.isRGB()) return nullptr;
    return resource_->map(surface_.Get(), *static_cast<uint32_t*>(handle), width_, height_, plane) ? handle : nullptr;
}

/// A handle has no way to describe host memory, so this goes no further than locking the surface.
void* SurfaceInterop::mapToHost() {
    // The lock is a local object and lasts until the function returns, so no pointer into the
    // surface could be given out from here.
    const dx::ScopedD3DLock lock(surface_.Get());
    if (FAILED(lock.result())) {
        QRV_WARN("Failed to lock surface");
        return nullptr;
    }
    D3DSURFACE_DESC description{};
    surface_->GetDesc(&description);
    if (!dxva::findFourcc(description.Format)) QRV_WARN("unsupported D3D9 pixel format: %#x", description.Format);
    return nullptr;
}

void SurfaceInterop::unmap(void* handle) {
    if (handle && resource_) resource_->unmap(*static_cast<uint32_t*>(handle));
}

void SurfaceInterop::set_hardware_surface_share_failed() {
    // The base class is told first, whether or not there is a resource to tell.
    VideoSurfaceInterop::set_hardware_surface_share_failed();
    if (resource_) resource_->set_surface_map_failed();
}

void SurfaceInterop::set_display_closing_in_uithread() {
    VideoSurfaceInterop::set_display_closing_in_uithread();
    if (resource_) resource_->set_is_starting_close_ui();
}

}  // namespace d3d9
