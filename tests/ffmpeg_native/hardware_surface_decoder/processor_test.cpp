/*
 * Runs the Direct3D 11 and the DXVA-HD video processor through the same tests. An NV12 picture of
 * four flat quarters is painted, converted and scaled into a BGRA output, and the middle of each
 * output quarter is compared with a colour that toRgb computes independently. Direct3D11 and
 * DxvaHd wrap their APIs behind members of the same names, so the typed fixture can drive either
 * one. An output must be set before a processor can work, and the fixture does this in its
 * constructor. Tests that call fail make a named API call fail until stopFailing.
 */
#include <gmock/gmock.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/d3d11vp.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/directxhelper.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/dxvahdvp.h>

#include "testhost.h"

namespace {

using Rgb = std::array<double, 3>;

// The input is twice as wide and high as the output, so each conversion also scales. Flat quarters
// keep the sampled middles away from the blended edges.
constexpr UINT kSide = 64;
/// The output's side.
constexpr UINT kOutput = 32;

struct YCbCr {
    uint8_t y, cb, cr;
};

/// The input's quarters: top left, top right, bottom left, bottom right.
constexpr YCbCr kQuarters[] = {{110, 100, 190}, {140, 90, 90}, {90, 180, 120}, {170, 120, 150}};

// Gives unclamped RGB on a scale of 0 to 255. Studio range has 219 steps of luma from 16 and 224
// steps of chroma around 128, and both are stretched to 255 first. The first quarter {110, 100,
// 190} in BT.709 studio range has y = 94 * 255 / 219 = 109.5 and cr = 62 * 255 / 224 = 70.6, which
// gives about {220.6, 82.4, 50.3}.
Rgb toRgb(YCbCr color, ColorSpace space, ColorRange range) {
    const bool full = range == ColorRangeFull;
    const double y = full ? color.y : (color.y - 16) * 255.0 / 219;
    const double cb = (color.cb - 128) * (full ? 1 : 255.0 / 224);
    const double cr = (color.cr - 128) * (full ? 1 : 255.0 / 224);
    const double kr = space == ColorSpaceBT601 ? 0.299 : 0.2126;
    const double kb = space == ColorSpaceBT601 ? 0.114 : 0.0722;
    const double r = y + 2 * (1 - kr) * cr;
    const double b = y + 2 * (1 - kb) * cb;
    // Green comes from solving y = kr * r + kg * g + kb * b, where the three weights add up to 1.
    return {r, (y - kr * r - kb * b) / (1 - kr - kb), b};
}

// Fills both planes in one pass. The chroma plane follows the `side` luma rows with the same
// pitch, and each of its rows is written twice with equal values. The side must be a multiple of
// 4, or the quarters' borders would cut through a chroma sample.
void paintNv12(void* bits, size_t pitch, UINT side) {
    auto* const bytes = static_cast<uint8_t*>(bits);
    for (UINT y = 0; y < side; ++y) {
        for (UINT x = 0; x < side; ++x) {
            // For side 64, the pixel at x = 10 and y = 40 gives 1 * 2 + 0 = 2, the bottom left
            // quarter.
            const YCbCr color = kQuarters[y / (side / 2) * 2 + x / (side / 2)];
            bytes[y * pitch + x] = color.y;
            // Row 40 of side 64 lands in row 64 + 20 = 84. Even columns hold Cb and odd ones Cr,
            // so each pair of columns shares one chroma sample.
            bytes[(side + y / 2) * pitch + x] = x % 2 == 0 ? color.cb : color.cr;
        }
    }
}

/// The colour in the middle of a quarter of the output.
Rgb readBgra(const void* bits, size_t pitch, int quarter) {
    // Quarter 3 gives row (1 * 2 + 1) * 8 = 24 and column 24, so the pixel starts 24 * pitch + 96
    // bytes in.
    const auto* pixel = static_cast<const uint8_t*>(bits) + (quarter / 2 * 2 + 1) * (kOutput / 4) * pitch +
                        (quarter % 2 * 2 + 1) * (kOutput / 4) * 4;
    // The bytes lie in the order blue, green, red, and are turned round to match Rgb.
    return {double(pixel[2]), double(pixel[1]), double(pixel[0])};
}

struct Library {
    explicit Library(const wchar_t* name) : handle(LoadLibraryW(name)) {}
    ~Library() { FreeLibrary(handle); }
    const HMODULE handle;
};

struct Direct3D11 {
    // The call that a test makes fail to stop a rebuild at its beginning. DxvaHd has a constant of
    // the same name for its own API.
    static constexpr auto kFirstStep = "CreateVideoProcessorEnumerator";

    Direct3D11() {
        const auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(dll.handle, "D3D11CreateDevice"));
        EXPECT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr,
                         &context),
                  S_OK);
        output = texture(DXGI_FORMAT_B8G8R8A8_UNORM, kOutput, 1, D3D11_BIND_RENDER_TARGET);
    }

    // A binding of 0 asks for a staging texture that the CPU can map. Any other binding gives a
    // default texture without CPU access, because Direct3D 11 allows no bind flags on staging
    // textures.
    ComPtr<ID3D11Texture2D> texture(DXGI_FORMAT format, UINT side, UINT slices, UINT binding) {
        const UINT access = binding ? 0 : D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
        const D3D11_TEXTURE2D_DESC description{
            side,    side,  1, slices, format, {1, 0}, binding ? D3D11_USAGE_DEFAULT : D3D11_USAGE_STAGING,
            binding, access};
        ComPtr<ID3D11Texture2D> made;
        EXPECT_EQ(device->CreateTexture2D(&description, nullptr, &made), S_OK);
        return made;
    }

    dx::D3D11VP processor() { return dx::D3D11VP(device); }
    bool processOutput(dx::D3D11VP& processor) { return processor.process(output.Get(), 0); }

    // The decoder texture can't be mapped, so the picture is painted into a staging texture and
    // copied over. It goes to slice 2 of 4, so a processor that ignored the slice index would read
    // an unpainted slice. With a single mip level, the subresource index equals the slice.
    bool process(dx::D3D11VP& processor, UINT side = kSide) {
        constexpr int kSlice = 2;
        const auto staging = texture(DXGI_FORMAT_NV12, side, 1, 0);
        const auto input = texture(DXGI_FORMAT_NV12, side, 4, D3D11_BIND_DECODER);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        context->Map(staging.Get(), 0, D3D11_MAP_WRITE, 0, &mapped);
        paintNv12(mapped.pData, mapped.RowPitch, side);
        context->Unmap(staging.Get(), 0);
        context->CopySubresourceRegion(input.Get(), kSlice, 0, 0, 0, staging.Get(), 0, nullptr);
        return processor.process(input.Get(), kSlice);
    }

    Rgb colorOf(int quarter) {
        const auto staging = texture(DXGI_FORMAT_B8G8R8A8_UNORM, kOutput, 1, 0);
        context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, output.Get(), 0, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped);
        return readBgra(mapped.pData, mapped.RowPitch, quarter);
    }

    // Members are destroyed in reverse order, so the library has to stand before the COM pointers:
    // their release still runs code in it.
    const Library dll{L"d3d11.dll"};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11Texture2D> output;
};

struct DxvaHd {
    static constexpr auto kFirstStep = "DXVAHD_CreateDevice";

    DxvaHd() {
        // Attach takes over the returned reference without adding another.
        device.Attach(DXHelper::CreateDevice9Ex(d3d9.handle, &direct3d));
        output = surface(D3DFMT_X8R8G8B8, kOutput);
    }

    ComPtr<IDirect3DSurface9> surface(D3DFORMAT format, UINT side) {
        ComPtr<IDirect3DSurface9> made;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(side, side, format, D3DPOOL_DEFAULT, &made, nullptr), S_OK);
        return made;
    }

    dx::DXVAHDVP processor() { return dx::DXVAHDVP(device); }
    bool processOutput(dx::DXVAHDVP& processor) { return processor.process(output.Get()); }

    bool process(dx::DXVAHDVP& processor, UINT side = kSide) {
        const auto input = surface(D3DFORMAT(kNV12), side);
        D3DLOCKED_RECT locked{};
        input->LockRect(&locked, nullptr, 0);
        paintNv12(locked.pBits, locked.Pitch, side);
        input->UnlockRect();
        return processor.process(input.Get());
    }

    /// This processor writes 16 to 235.
    Rgb colorOf(int quarter) {
        D3DLOCKED_RECT locked{};
        output->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        Rgb color = readBgra(locked.pBits, locked.Pitch, quarter);
        output->UnlockRect();
        // Stretches 16 to 0 and 235 to 255, so that both APIs can be compared with the same
        // expected colours.
        for (double& sample : color) sample = (sample - 16) * 255 / 219;
        return color;
    }

    const Library d3d9{L"d3d9.dll"};
    const Library dxva2{L"dxva2.dll"};
    ComPtr<IDirect3D9Ex> direct3d;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DSurface9> output;
};

template <typename Api>
class ProcessorTest : public SurfaceTest {
protected:
    // The member initialisers have already run here, so both the output and the processor exist.
    ProcessorTest() { processor.setOutput(api.output.Get()); }

    /// `quarters` names the input quarter that each quarter of the output shows.
    void expectOutput(std::array<int, 4> quarters, ColorSpace space = ColorSpaceBT709,
                      ColorRange range = ColorRangeStudio) {
        ASSERT_TRUE(api.process(processor));
        for (int quarter = 0; quarter < 4; ++quarter) {
            const Rgb expected = toRgb(kQuarters[quarters[quarter]], space, range);
            // Allows each channel to be two levels off, for the rounding in the conversion and in
            // the 8-bit output.
            EXPECT_THAT(api.colorOf(quarter), ::testing::Pointwise(::testing::DoubleNear(2), expected)) << quarter;
        }
    }

    Api api;
    // The two APIs have different processor types, hence the decltype. It's declared after `api`
    // because it is built from the device there, and so it is also destroyed first.
    decltype(api.processor()) processor = api.processor();
};

using Apis = ::testing::Types<Direct3D11, DxvaHd>;
TYPED_TEST_SUITE(ProcessorTest, Apis);

TYPED_TEST(ProcessorTest, ConvertsWithTheChosenMatrixAndRange) {
    // Runs before any setter is called, so it pins the defaults: BT.709 and studio range. The loop
    // then changes the settings on a processor that already exists.
    this->expectOutput({0, 1, 2, 3});
    for (const ColorSpace space : {ColorSpaceBT601, ColorSpaceBT709}) {
        for (const ColorRange range : {ColorRangeFull, ColorRangeStudio}) {
            this->processor.setColorSpace(space);
            this->processor.setColorRange(range);
            this->expectOutput({0, 1, 2, 3}, space, range);
        }
    }
}

TYPED_TEST(ProcessorTest, CropsToAnyRectangleUntilItIsEmpty) {
    // A cropped rectangle is stretched over the whole output. {35, 1, 63, 63} lies in the right
    // half, and its middle row is 32, so the upper output quarters show input quarter 1 and the
    // lower ones quarter 3. The empty rectangle comes last, to show that it lifts the crop set
    // before it.
    const std::pair<RECT, std::array<int, 4>> cases[] = {
        {{0, 0, 64, 32}, {0, 1, 0, 1}},
        {{36, 36, 60, 60}, {3, 3, 3, 3}},
        {{35, 1, 63, 63}, {1, 1, 3, 3}},
        {{}, {0, 1, 2, 3}},
    };
    for (const auto& [rect, quarters] : cases) {
        this->processor.setSourceRect(rect);
        this->expectOutput(quarters);
    }
}

TYPED_TEST(ProcessorTest, KeepsItsProcessorForOneSizeAndForgetsItWhenAChangeFails) {
    auto& api = this->api;
    auto& processor = this->processor;
    ASSERT_TRUE(api.process(processor));
    this->fail("CreateVideoProcessor");
    // The size is unchanged, so the existing processor is used again and the failing call isn't
    // reached.
    EXPECT_TRUE(api.process(processor));
    EXPECT_FALSE(processor.is_create_processor_fail());

    // What was made for the new size must not serve the old one.
    EXPECT_FALSE(api.process(processor, 2 * kSide));
    this->stopFailing();
    this->fail(TypeParam::kFirstStep);
    // Going back to the old size needs a rebuild too, and this one stops at its first step.
    // Success here would mean that parts left over from another size were in use.
    EXPECT_FALSE(api.process(processor));

    this->stopFailing();
    this->expectOutput({0, 1, 2, 3});
    // The flag stays up even though the last conversion succeeded: it records that a creation
    // failed at some time.
    EXPECT_TRUE(processor.is_create_processor_fail());
}

TYPED_TEST(ProcessorTest, NeedsAnOutputAndAYCbCrInput) {
    auto withoutOutput = this->api.processor();
    EXPECT_FALSE(this->api.process(withoutOutput));
    // Offers the BGRA output as the input. It is refused for its format, and the next line shows
    // that such a refusal doesn't count as a failed creation.
    EXPECT_FALSE(this->api.processOutput(this->processor));
    EXPECT_FALSE(this->processor.is_create_processor_fail());
}

using DxvaHdTest = SurfaceTest;

TEST_F(DxvaHdTest, FailsOnADeviceWithoutProcessorsOrWithout9Ex) {
    compat::setEmulatedAdapters({{.videoProcessors = 0}});
    DxvaHd api;
    dx::DXVAHDVP processor = api.processor();
    processor.setOutput(api.output.Get());
    EXPECT_FALSE(api.process(processor));
    EXPECT_TRUE(processor.is_create_processor_fail());

    // Brings back an adapter with processors, so the second failure can only come from the plain
    // device.
    compat::setEmulatedAdapters({compat::EmulatedAdapter{}});
    ComPtr<IDirect3D9> plain;
    api.device.Attach(DXHelper::CreateDevice9(api.d3d9.handle, &plain));
    processor = api.processor();
    processor.setOutput(api.output.Get());
    EXPECT_FALSE(api.process(processor));
    // 0x80004002 is E_NOINTERFACE: a device made without 9Ex doesn't offer the interface that the
    // processor asks for.
    EXPECT_TRUE(log.contains(". dev.As(&m_dev): (0x80004002)"));
}

}  // namespace
