#include "testhost.h"

namespace {

using namespace LMSurfaceInterop;
using Format = LMPixelFormatEx::PixelFormat;
using InteropTest = SurfaceTest;

TEST_F(InteropTest, TheRegistryRefusesABuilderOfAnotherTypeAndAnUnknownType) {
    registerBuilder(Kind::Direct3D11);
    EXPECT_FALSE(set_creator(INTEROP_D3D11, &builder9));
    EXPECT_EQ(get_creator(INTEROP_D3D11), &builder11);
    EXPECT_FALSE(set_creator(INTEROP_CV, &builder9));
    EXPECT_TRUE(log.contains("type INTEROP_CV builder should be CVSurfaceInterOpBuilder"));

    for (const Type unknown : {Type{-1}, Type{5}}) {
        EXPECT_FALSE(set_creator(unknown, nullptr));
        EXPECT_EQ(get_creator(unknown), nullptr);
    }
}

TEST_F(InteropTest, OnlyTheAutomaticTypeFallsBackFromEglToTheHostsOwn) {
    for (const auto& [type, made] : {std::pair{0, true}, {1, false}, {2, true}, {3, false}}) {
        EXPECT_EQ(std::unique_ptr<d3d11::InteropResource>(builder11.create(d3d11::InteropType{type})) != nullptr, made);
        EXPECT_EQ(std::unique_ptr<d3d9::InteropResource>(builder9.create(nullptr, d3d9::InteropType{type})) != nullptr,
                  made);
    }
}

TEST_F(InteropTest, AShareFailureReachesTheResourceUnlessItsDecoderIsClosing) {
    for (const bool closing : {false, true}) {
        const std::shared_ptr<d3d11::InteropResource> resource(builder11.CreateInteropHost());
        if (closing) resource->set_is_starting_close();
        d3d11::SurfaceInterop interop(resource);
        interop.set_hardware_surface_share_failed();
        EXPECT_TRUE(interop.is_hardware_surface_share_failed());
        EXPECT_EQ(resource->get_surface_map_failed(), !closing);
    }
}

TEST_F(InteropTest, APictureKeepsToItsPlanes) {
    LMHardwareVideoImageBuffer picture({1920, 1081}, Format::NV12);
    EXPECT_EQ(picture.planeHeight(1), 541);
    EXPECT_EQ(picture.bits(2), nullptr);
    EXPECT_TRUE(log.contains("Invalid plane! Valid range is [0, 2)"));

    picture.setBytesPerLine(std::vector{2048, 2049, 2050});
    EXPECT_EQ(picture.bytesPerLine(1), 2049);
    EXPECT_EQ(picture.bytesPerLine(2), 0);
    picture.setBytesPerLine(std::vector{2048});
    picture.setBytesPerLine(7, 1);
    EXPECT_EQ(picture.bytesPerLine(1), 0);

    struct Accepting : VideoSurfaceInterop {
        void* map(SurfaceType, const LMPixelFormatEx&, void* handle, int) override { return handle; }
    };
    uint32_t id = 1;
    EXPECT_EQ(picture.map(HostResourceSurface, &id), nullptr);
    picture.set_surface_interop(std::make_shared<Accepting>());
    EXPECT_EQ(picture.map(HostResourceSurface, &id, 1), &id);
    EXPECT_EQ(picture.map(HostResourceSurface, &id, 2), nullptr);
}

}  // namespace
