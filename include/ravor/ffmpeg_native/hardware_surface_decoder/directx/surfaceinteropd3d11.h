#pragma once

#include <d3d11.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/videosurfaceinterop.h>
#include <wrl/client.h>

#include <memory>

namespace d3d11 {

enum InteropType : int32_t { InteropAuto = 0, InteropEGL = 1, InteropHost = 2 };

/// The host subclasses this to bring one decoder's textures into its own resources. The decoder and its pictures
/// share it, so it is destroyed on whichever thread lets go last. A host built against this header reaches the
/// operations by their place, so they keep their order.
class RAVOR_API InteropResource {
public:
    static bool isSupported(InteropType type) { return type >= InteropAuto && type <= InteropHost; }

    InteropResource() = default;
    InteropResource(const InteropResource&) = default;
    InteropResource& operator=(const InteropResource&) = default;
    virtual ~InteropResource();

    /// The format of the host's resource for a decoder texture of this format; the pictures report it as theirs.
    virtual LMPixelFormatEx::PixelFormat pixelFormatOf(DXGI_FORMAT format) const = 0;
    /// Brings the top left `width` by `height` pixels of a slice, which may be larger, into the resource `id`.
    virtual bool map(Microsoft::WRL::ComPtr<ID3D11Texture2D> texture, int index, uint32_t id, int width, int height,
                     int plane) = 0;
    virtual bool unmap(uint32_t id);
    /// The decoder is closing.
    virtual void set_is_starting_close() { is_starting_close.raise(); }
    /// The host's display is closing.
    virtual void set_is_starting_close_ui() { is_starting_close_ui.raise(); }

    /// The decoder calls it before the first picture.
    void setDevice(Microsoft::WRL::ComPtr<ID3D11Device> decoderDevice) { device = std::move(decoderDevice); }
    bool get_surface_map_failed() const { return surface_map_failed; }
    /// Ignored once the decoder is closing, when failures are to be expected.
    void set_surface_map_failed() {
        if (!is_starting_close) surface_map_failed.raise();
    }

protected:
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    InteropFlag surface_map_failed;
    InteropFlag is_starting_close;
    InteropFlag is_starting_close_ui;
};

/// One slice of a decoder's texture array.
class RAVOR_API SurfaceInterop : public VideoSurfaceInterop {
public:
    explicit SurfaceInterop(std::shared_ptr<InteropResource> resource) : resource_(std::move(resource)) {}

    void setSurface(Microsoft::WRL::ComPtr<ID3D11Texture2D> texture, int index, int width, int height);

    void* map(SurfaceType type, const LMPixelFormatEx& format, void* handle, int plane) override;
    void unmap(void* handle) override;
    void set_hardware_surface_share_failed() override;
    void set_display_closing_in_uithread() override;

private:
    void* mapToHost();

    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture_;
    int index_ = 0;
    std::shared_ptr<InteropResource> resource_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace d3d11
