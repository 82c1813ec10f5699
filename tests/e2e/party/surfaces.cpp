// A host that has its pictures decoded into surfaces, draws them with the SDK's video processors, and keeps some.

#include <compat/direct3d.h>
#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/d3d11vp.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/dxvahdvp.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/lmhardwarevideoimagebuffer.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/lmsurfaceinteropfactory.h>

#include <map>

#include "host.h"

namespace party {
namespace {

using Microsoft::WRL::ComPtr;

// Both sides of the square that pictures are drawn into, whatever their own shape.
constexpr UINT kThumbnailSide = 32;

// Draws a Direct3D 11 picture into a small texture that is released when `map` returns. What
// counts is whether the drawing worked, which `map` returns; the thumbnail is not handed on.
struct Resource11 : d3d11::InteropResource {
    LMPixelFormatEx::PixelFormat pixelFormatOf(DXGI_FORMAT) const override {
        return LMPixelFormatEx::PixelFormat::RGB32;
    }

    bool map(ComPtr<ID3D11Texture2D> texture, int index, uint32_t, int width, int height, int) override {
        // The video processor writes through an output view, which needs a texture bound as a
        // render target. Fields left out are zero, which means default usage and no CPU access.
        const D3D11_TEXTURE2D_DESC description{.Width = kThumbnailSide,
                                               .Height = kThumbnailSide,
                                               .MipLevels = 1,
                                               .ArraySize = 1,
                                               .Format = DXGI_FORMAT_B8G8R8A8_UNORM,
                                               .SampleDesc = {.Count = 1},
                                               .BindFlags = D3D11_BIND_RENDER_TARGET};
        ComPtr<ID3D11Texture2D> thumbnail;
        device->CreateTexture2D(&description, nullptr, &thumbnail);
        dx::D3D11VP processor(device);
        processor.setOutput(thumbnail.Get());
        // The rectangle is left, top, right, bottom, so a 640x360 picture gives {0, 0, 640, 360}.
        // A decoder's texture can be larger than the picture because of alignment, and the padding
        // must stay out.
        processor.setSourceRect({0, 0, width, height});
        // Decoded pictures can share one texture array; `index` picks the slice that holds this
        // one.
        return processor.process(texture.Get(), index);
    }
};

struct Resource9 : d3d9::InteropResource {
    using InteropResource::InteropResource;

    bool map(IDirect3DSurface9* surface, uint32_t, int width, int height, int) override {
        // Here the target is the member `dx_surface`, so unlike the Direct3D 11 thumbnail it is
        // not a local that goes when `map` returns. It is in the default pool, where the device
        // can draw to it.
        device->CreateOffscreenPlainSurface(kThumbnailSide, kThumbnailSide, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                            &dx_surface, nullptr);
        dx::DXVAHDVP processor(device);
        processor.setOutput(dx_surface.Get());
        processor.setSourceRect({0, 0, width, height});
        return processor.process(surface);
    }
};

// Passes no device on, in contrast to `Builder9`: `Resource11` relies on the `device` of its base
// being set before `map` is called.
struct Builder11 : LMSurfaceInterop::D3D11SurfaceInterOpBuilder {
    d3d11::InteropResource* CreateInteropHost() override { return new Resource11; }
};

struct Builder9 : LMSurfaceInterop::D3D9SurfaceInterOpBuilder {
    d3d9::InteropResource* CreateInteropHost(IDirect3DDevice9* device) override { return new Resource9(device); }
};

void useSurfaces(const std::string& kind) {
    using namespace LMSurfaceInterop;
    compat::setEmulatedAdapters({compat::EmulatedAdapter{}});
    // The kept pictures outlive the decoders that would otherwise hold these.
    for (const wchar_t* library : {L"d3d11.dll", L"d3d9.dll", L"dxva2.dll"}) LoadLibraryW(library);
    // Any kind other than "Direct3D11" selects Direct3D 9, a misspelt one included. Only the
    // creator for the chosen kind is set.
    kind == "Direct3D11" ? set_creator(INTEROP_D3D11, new Builder11) : set_creator(INTEROP_D3D9, new Builder9);
    setSupportHardwareSurfaceOutput(true);
}

/// Keeps each sender's first hardware picture of each height. Commands and callbacks run on the main queue.
struct KeptPictures : QRVCallManagerDelegate {
    void onRemoteVideoFrame(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext>,
                            int64_t uid) override {
        // Pictures in ordinary memory fail this cast and are skipped, so a sender decoded in
        // software leaves nothing to draw.
        if (const auto picture = std::dynamic_pointer_cast<LMHardwareVideoImageBuffer>(image)) {
            // An existing entry is left as it is: heights 360, 360, 720 keep the first and the
            // third picture. The shared pointer keeps the picture alive until `dropKeptPictures`.
            bySender[uid].try_emplace(picture->getImageSize().height, picture);
        }
    }

    /// The heights of those that can be drawn.
    std::vector<int> draw(int64_t uid) {
        std::vector<int> heights;
        // The map is ordered, so the heights come out ascending. A sender with nothing kept gives
        // an empty list.
        for (const auto& [height, picture] : bySender[uid]) {
            // A picture that cannot be mapped is left out of the result, so a test compares the
            // heights it gets with those it expects. The id is not used afterwards.
            if (uint32_t id = 0; picture->map(HostResourceSurface, &id)) heights.push_back(height);
        }
        return heights;
    }

    // By sender, then by picture height.
    std::map<int64_t, std::map<int, std::shared_ptr<LMHardwareVideoImageBuffer>>> bySender;
};

// Shared by the listener that fills it and the commands that draw and clear it.
const auto kept = std::make_shared<KeptPictures>();
const Listener kSurfaceListener(kept);

const Commands kSurfaceCommands{
    {"useSurfaces", useSurfaces},
    {"drawKeptPictures", [](int64_t uid) { return kept->draw(uid); }},
    {"dropKeptPictures", [] { kept->bySender.clear(); }},
    {"liveDirect3DObjects", compat::liveDirect3DObjects},
};

}  // namespace
}  // namespace party
