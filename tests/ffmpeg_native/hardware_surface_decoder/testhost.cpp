/*
 * Plays the part of a host for decoded pictures: it supplies the resources that pictures are
 * mapped into, and reads any picture back as planar pixels. A hardware picture without a raw
 * buffer is mapped, which makes a resource draw into the thread's `canvas` for `show` to take;
 * other pictures are read from their memory directly. The fixture emulates an adapter around each
 * test and checks at the end that no Direct3D object or library is left.
 */
#include "testhost.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr uint32_t kResourceId = 77;

/// What the host's only resource holds. Each thread that shows pictures has its own.
thread_local Planar canvas;

/// Both formats have the interleaved chroma right below the luma.
void drawTwoPlanes(bool p010, const void* bits, int pitch, UINT surfaceHeight, LMVideoSize size) {
    const auto* const luma = static_cast<const uint8_t*>(bits);
    // The chroma starts below the rows of the surface, which can be taller than the picture. With
    // a pitch of 2048 and 1088 surface rows for a 1080-row picture, it starts at byte 2,228,224.
    const uint8_t* const planes[4] = {luma, luma + size_t{surfaceHeight} * pitch};
    const int pitches[4] = {pitch, pitch};
    canvas = Planar::from(p010 ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12, size, planes, pitches);
}

struct Resource11 : d3d11::InteropResource {
    explicit Resource11(OnClosing closing) : onClosing(std::move(closing)) {}

    void set_is_starting_close() override {
        InteropResource::set_is_starting_close();
        if (onClosing) onClosing();
    }

    LMPixelFormatEx::PixelFormat pixelFormatOf(DXGI_FORMAT format) const override {
        using enum LMPixelFormatEx::PixelFormat;
        return format == DXGI_FORMAT_NV12 ? NV12 : YUV420P10LE;
    }

    bool map(ComPtr<ID3D11Texture2D> texture, int index, uint32_t id, int width, int height, int /*plane*/) override {
        D3D11_TEXTURE2D_DESC description{};
        texture->GetDesc(&description);
        // The CPU reads through a staging texture of the same size and format, cut down to the one
        // slice that is wanted. Staging textures accept no bind flags.
        description.ArraySize = 1;
        description.Usage = D3D11_USAGE_STAGING;
        description.BindFlags = 0;
        description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ComPtr<ID3D11Texture2D> staging;
        if (id != kResourceId || FAILED(device->CreateTexture2D(&description, nullptr, &staging))) return false;

        ComPtr<ID3D11DeviceContext> context;
        device->GetImmediateContext(&context);
        // `index` is the slice of the decoder's texture, and the copy always lands in subresource
        // 0. The null box copies the whole surface, including rows below the picture.
        context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture.Get(), index, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // A read mapping without the do-not-wait flag blocks until the copy above has finished, so
        // the pixels are complete.
        if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
        drawTwoPlanes(description.Format == DXGI_FORMAT_P010, mapped.pData, static_cast<int>(mapped.RowPitch),
                      description.Height, {width, height});
        // The mapped pointer is valid only up to here, so drawing has to come first.
        context->Unmap(staging.Get(), 0);
        return true;
    }

    const OnClosing onClosing;
};

struct Resource9 : d3d9::InteropResource {
    Resource9(IDirect3DDevice9* device, OnClosing closing) : InteropResource(device), onClosing(std::move(closing)) {}

    void set_is_starting_close() override {
        InteropResource::set_is_starting_close();
        if (onClosing) onClosing();
    }

    bool map(IDirect3DSurface9* surface, uint32_t id, int width, int height, int /*plane*/) override {
        D3DSURFACE_DESC description{};
        surface->GetDesc(&description);
        D3DLOCKED_RECT locked{};
        // No staging copy here: the surface itself is locked, and the null rectangle covers all of
        // it.
        if (id != kResourceId || FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
        drawTwoPlanes(description.Format == kP010, locked.pBits, locked.Pitch, description.Height, {width, height});
        surface->UnlockRect();
        return true;
    }

    const OnClosing onClosing;
};

AVPixelFormat formatOf(LMVideoImageBuffer& picture) {
    const LMPixelFormat format = picture.getPixelFormat();
    // Only this format is translated. The others are cast as they are, which relies on both
    // enumerations using the same numbers for them.
    return format == LMPixelFormatYUV420P10LE ? AV_PIX_FMT_YUV420P10LE : static_cast<AVPixelFormat>(format);
}

}  // namespace

void PrintTo(Kind kind, std::ostream* out) {
    PrintTo(zeroCopyRoute(kind), out);
}

// The value is the index into the names, so they must stay in the order of the enumerators:
// `Copied` is 3.
void PrintTo(Route route, std::ostream* out) {
    *out << std::array{"Software", "Direct3D11", "Dxva2", "Copied"}[static_cast<int>(route)];
}

Route zeroCopyRoute(Kind kind) {
    return kind == Kind::Direct3D11 ? Route::Direct3D11 : Route::Dxva2;
}

std::shared_ptr<LMHardwareVideoImageBuffer> asHardware(const Image& picture) {
    return std::dynamic_pointer_cast<LMHardwareVideoImageBuffer>(picture);
}

// A hardware picture without an interop was copied. An interop that is not the Direct3D 11 one
// counts as Dxva2 without a check of its own.
Route routeOf(const Image& picture) {
    if (!asHardware(picture)) return Route::Software;
    const auto interop = asHardware(picture)->get_surface_interop();
    if (!interop) return Route::Copied;
    return dynamic_cast<d3d11::SurfaceInterop*>(interop.get()) ? Route::Direct3D11 : Route::Dxva2;
}

Planar show(const Image& picture) {
    if (!picture) return {};
    const LMVideoSize size = picture->getImageSize();
    const auto hardware = asHardware(picture);
    uint8_t* planes[4] = {};
    int pitches[4] = {};
    if (!hardware) {
        // Copies nothing, but points the planes into the raw buffer. Alignment 1 means rows
        // without padding: an 8-bit 4:2:0 picture 1920 wide gets pitches of 1920, 960 and 960.
        av_image_fill_arrays(planes, pitches, picture->getRawBuffer(), formatOf(*picture), size.width, size.height, 1);
    } else if (!hardware->getRawBuffer()) {
        uint32_t id = kResourceId;
        // Success is recognised by getting the same pointer back. The canvas is thread-local, so
        // the resource has to draw on the thread that calls this.
        if (hardware->map(HostResourceSurface, &id) != &id) return {};
        hardware->unmap(&id);
        return std::move(canvas);
    } else {
        for (int plane = 0; plane < hardware->planeCount(); ++plane) {
            planes[plane] = hardware->bits(plane);
            pitches[plane] = hardware->bytesPerLine(plane);
        }
    }
    return Planar::from(formatOf(*picture), size, planes, pitches);
}

std::vector<Planar> show(const std::vector<Image>& pictures) {
    std::vector<Planar> shown;
    for (const Image& picture : pictures) shown.push_back(show(picture));
    return shown;
}

d3d11::InteropResource* Builder11::CreateInteropHost() {
    // `shares` is read at each request, so a test can change it while a decoder runs. The callback
    // is copied into the resource, and changing it later affects only newer ones.
    return shares ? new Resource11(onClosing) : nullptr;
}

d3d9::InteropResource* Builder9::CreateInteropHost(IDirect3DDevice9* device) {
    return shares ? new Resource9(device, onClosing) : nullptr;
}

SurfaceTest::SurfaceTest() {
    compat::setEmulatedAdapters({compat::EmulatedAdapter{}});
}

SurfaceTest::~SurfaceTest() {
    // Checked before any cleanup, so that the cleanup cannot hide what a test has left behind.
    // Pictures and decoders must be gone by now.
    EXPECT_EQ(compat::liveDirect3DObjects(), 0);
    for (const auto* library : {L"d3d11.dll", L"d3d9.dll", L"dxva2.dll"}) EXPECT_FALSE(GetModuleHandleW(library));
    // The builders are members and die right after this body, so their registered pointers must go
    // first.
    removeBuilders();
    stopFailing();
    compat::setEmulatedAdapters({});
}

void SurfaceTest::registerBuilder(Kind kind) {
    using namespace LMSurfaceInterop;
    EXPECT_TRUE(kind == Kind::Direct3D11 ? set_creator(INTEROP_D3D11, &builder11)
                                         : set_creator(INTEROP_D3D9, &builder9));
}

void SurfaceTest::removeBuilders() {
    using namespace LMSurfaceInterop;
    for (const Type type : {INTEROP_D3D11, INTEROP_D3D9}) set_creator(type, nullptr);
}

void SurfaceTest::fail(const std::string& call, HRESULT result) {
    compat::failDirect3DCall(failing_.emplace_back(call), result);
}

void SurfaceTest::stopFailing() {
    // `S_OK` lifts the forced failure. The list is emptied at the same time, so another call, such
    // as the destructor's, has nothing left to undo.
    for (const std::string& call : std::exchange(failing_, {})) compat::failDirect3DCall(call, S_OK);
}
