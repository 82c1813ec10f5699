#pragma once

#include <d3d9.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/videosurfaceinterop.h>
#include <wrl/client.h>

#include <memory>

namespace d3d9 {

enum InteropType : int32_t { InteropAuto = 0, InteropEGL = 1, InteropHost = 2 };

/// The host subclasses this to convert one decoder's surfaces into its own RGB resources. The decoder and its
/// pictures share it, so it is destroyed on whichever thread lets go last. A host built against this header reaches
/// the operations by their place, so they keep their order.
class RAVOR_API InteropResource {
public:
    static bool isSupported(InteropType type) { return type >= InteropAuto && type <= InteropHost; }

    explicit InteropResource(IDirect3DDevice9* device) : device(device) {}
    InteropResource(const InteropResource&) = default;
    InteropResource& operator=(const InteropResource&) = default;
    virtual ~InteropResource();

    /// Brings the top left `width` by `height` pixels of a surface, which may be larger, into the resource `id`.
    virtual bool map(IDirect3DSurface9* surface, uint32_t id, int width, int height, int plane) = 0;
    virtual bool unmap(uint32_t id);
    /// The decoder is closing.
    virtual void set_is_starting_close() { is_starting_close.raise(); }
    /// The host's display is closing.
    virtual void set_is_starting_close_ui() { is_starting_close_ui.raise(); }

    bool get_surface_map_failed() const { return surface_map_failed; }
    /// Ignored once the decoder is closing, when failures are to be expected.
    void set_surface_map_failed() {
        if (!is_starting_close) surface_map_failed.raise();
    }

protected:
    /// Lets go of `dx_texture` and `dx_surface`.
    void releaseDX();

    Microsoft::WRL::ComPtr<IDirect3DDevice9> device;
    /// For the subclass: what it shares with its renderer.
    Microsoft::WRL::ComPtr<IUnknown> dx_texture;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> dx_surface;
    InteropFlag surface_map_failed;
    InteropFlag is_starting_close;
    InteropFlag is_starting_close_ui;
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
