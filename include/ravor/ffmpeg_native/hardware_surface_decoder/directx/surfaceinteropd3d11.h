#pragma once

#include <d3d11.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/videosurfaceinterop.h>
#include <wrl/client.h>

#include <memory>

namespace d3d11 {

enum InteropType : int32_t { InteropAuto = 0, InteropEGL = 1, InteropHost = 2 };

/// The host subclasses this to bring one decoder's textures into its own resources. The decoder and its pictures
/// share it, so it is destroyed on whichever thread lets go last.
class RAVOR_API InteropResource : public InteropResourceState {
public:
    static bool isSupported(InteropType type) { return type >= InteropAuto && type <= InteropHost; }

    /// The format of the host's resource for a decoder texture of this format; the pictures report it as theirs.
    virtual LMPixelFormatEx::PixelFormat pixelFormatOf(DXGI_FORMAT format) const = 0;
    /// Brings the top left `width` by `height` pixels of a slice, which may be larger, into the resource `id`.
    virtual bool map(Microsoft::WRL::ComPtr<ID3D11Texture2D> texture, int index, uint32_t id, int width, int height,
                     int plane) = 0;
    virtual bool unmap(uint32_t id);

    /// The decoder calls it before the first picture.
    void setDevice(Microsoft::WRL::ComPtr<ID3D11Device> decoderDevice) { device = std::move(decoderDevice); }

protected:
    Microsoft::WRL::ComPtr<ID3D11Device> device;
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
