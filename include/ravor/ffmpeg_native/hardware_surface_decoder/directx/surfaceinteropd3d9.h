#pragma once

#include <d3d9.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/videosurfaceinterop.h>
#include <wrl/client.h>

#include <memory>

namespace d3d9 {

enum InteropType : int32_t { InteropAuto = 0, InteropEGL = 1, InteropHost = 2 };

/// The host subclasses this to convert one decoder's surfaces into its own RGB resources. The decoder and its
/// pictures share it, so it is destroyed on whichever thread lets go last.
class RAVOR_API InteropResource : public InteropResourceState {
public:
    static bool isSupported(InteropType type) { return type >= InteropAuto && type <= InteropHost; }

    explicit InteropResource(IDirect3DDevice9* device) : device(device) {}
    InteropResource(const InteropResource&) = default;
    InteropResource& operator=(const InteropResource&) = default;
    ~InteropResource() override;

    /// Brings the top left `width` by `height` pixels of a surface, which may be larger, into the resource `id`.
    virtual bool map(IDirect3DSurface9* surface, uint32_t id, int width, int height, int plane) = 0;
    virtual bool unmap(uint32_t id);

protected:
    /// Lets go of `dx_texture` and `dx_surface`.
    void releaseDX();

    Microsoft::WRL::ComPtr<IDirect3DDevice9> device;
    /// For the subclass: what it shares with its renderer.
    Microsoft::WRL::ComPtr<IUnknown> dx_texture;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> dx_surface;
};

/// One of a decoder's surfaces. It maps only to RGB formats.
class RAVOR_API SurfaceInterop : public VideoSurfaceInterop {
public:
    explicit SurfaceInterop(std::shared_ptr<InteropResource> resource) : resource_(std::move(resource)) {}

    void setSurface(IDirect3DSurface9* surface, int width, int height);

    void* map(SurfaceType type, const LMPixelFormatEx& format, void* handle, int plane) override;
    void unmap(void* handle) override;
    void set_hardware_surface_share_failed() override;
    void set_display_closing_in_uithread() override;

private:
    void* mapToHost();

    Microsoft::WRL::ComPtr<IDirect3DSurface9> surface_;
    std::shared_ptr<InteropResource> resource_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace d3d9
