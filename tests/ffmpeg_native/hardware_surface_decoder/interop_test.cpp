/*
 * Exercises the interop layer between hardware-decoded pictures and a host's renderer without
 * decoding anything. The tests go from the outside in: the registry that keeps one builder for a
 * type, the builders that make resources, the interop that passes a failure on to its resource,
 * and the picture buffer that hands map calls to its interop. The last test fixes the order of the
 * virtual functions, because a host calls them by their place in the table. Expected messages are
 * looked up in the log that the fixture gathers.
 */
#include "support/tableplace.h"
#include "testhost.h"

namespace {

using namespace LMSurfaceInterop;
using Format = LMPixelFormatEx::PixelFormat;
using InteropTest = SurfaceTest;

using support::tablePlaceOf;

TEST_F(InteropTest, TheRegistryRefusesABuilderOfAnotherTypeAndAnUnknownType) {
    registerBuilder(Kind::Direct3D11);
    // A refused registration must leave the earlier builder in place, so the getter is read back
    // right after the failed call.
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
    // Each pair holds a raw interop type and whether a resource comes out. Type 0 gives one
    // although type 1, asked for by itself, gives none, which is the fallback in the test's name.
    // The unique_ptr takes over the raw pointer that create returns and frees it at once.
    for (const auto& [type, made] : {std::pair{0, true}, {1, false}, {2, true}, {3, false}}) {
        EXPECT_EQ(std::unique_ptr<d3d11::InteropResource>(builder11.create(d3d11::InteropType{type})) != nullptr, made);
        EXPECT_EQ(std::unique_ptr<d3d9::InteropResource>(builder9.create(nullptr, d3d9::InteropType{type})) != nullptr,
                  made);
    }
}

TEST_F(InteropTest, AShareFailureReachesTheResourceUnlessItsDecoderIsClosing) {
    for (const bool closing : {false, true}) {
        // The interop shares this resource, so the test can still read the resource's flag after
        // the interop has reported the failure.
        const std::shared_ptr<d3d11::InteropResource> resource(builder11.CreateInteropHost());
        if (closing) resource->set_is_starting_close();
        d3d11::SurfaceInterop interop(resource);
        interop.set_hardware_surface_share_failed();
        // The interop's own flag goes up in both rounds. Only the report to the resource is held
        // back once closing has started.
        EXPECT_TRUE(interop.is_hardware_surface_share_failed());
        EXPECT_EQ(resource->get_surface_map_failed(), !closing);
    }
}

TEST_F(InteropTest, APictureKeepsToItsPlanes) {
    // The odd height shows the rounding: the chroma plane of 1081 rows has (1081 + 1) / 2 = 541.
    // NV12 has two planes, so index 2 is the first one out of range.
    LMHardwareVideoImageBuffer picture({1920, 1081}, Format::NV12);
    EXPECT_EQ(picture.planeHeight(1), 541);
    EXPECT_EQ(picture.bits(2), nullptr);
    EXPECT_TRUE(log.contains("Invalid plane! Valid range is [0, 2)"));

    // The list has one pitch more than the format has planes. The third entry is dropped, and
    // plane 2 reads as 0.
    picture.setBytesPerLine(std::vector{2048, 2049, 2050});
    EXPECT_EQ(picture.bytesPerLine(1), 2049);
    EXPECT_EQ(picture.bytesPerLine(2), 0);
    // A shorter list also clears the planes it doesn't name, so plane 1 goes from 2049 back to 0.
    picture.setBytesPerLine(std::vector{2048});
    EXPECT_EQ(picture.bytesPerLine(1), 0);
    picture.setBytesPerLine(7, 1);
    EXPECT_EQ(picture.bytesPerLine(1), 7);
    // Setting plane 1 after a list of one entry must still work. A valid range of [0, 1) in the
    // log would mean that the short list had reduced the number of planes.
    EXPECT_FALSE(log.contains("Valid range is [0, 1)"));

    // Returns the handle it was given, so a non-null result proves that the call reached the
    // interop.
    struct Accepting : VideoSurfaceInterop {
        void* map(SurfaceType, const LMPixelFormatEx&, void* handle, int) override { return handle; }
    };
    uint32_t id = 1;
    EXPECT_EQ(picture.map(HostResourceSurface, &id), nullptr);
    picture.set_surface_interop(std::make_shared<Accepting>());
    EXPECT_EQ(picture.map(HostResourceSurface, &id, 1), &id);
    // Accepting would have returned the handle for this plane as well, so the null must come from
    // the picture's own check.
    EXPECT_EQ(picture.map(HostResourceSurface, &id, 2), nullptr);
}

TEST(InteropLayoutTest, AHostFindsEachOperationAtItsPlace) {
    using Resource11 = d3d11::InteropResource;
    using Resource9 = d3d9::InteropResource;
    using Builder11Base = D3D11SurfaceInterOpBuilder;
    using Builder9Base = D3D9SurfaceInterOpBuilder;
    // The places count from 0 in each class's table, with inherited functions first. For a
    // builder, build and name take 0 and 1 and the destructor takes 2 and 3, so create starts at
    // 4. A virtual function inserted before any of these shifts the later ones and breaks hosts
    // that were compiled against the old order. The casts pick the overload of build that takes a
    // resource, which has a place apart from the general build at 0.
    const struct {
        const char* operation;
        ptrdiff_t place;
        ptrdiff_t expected;
    } cases[] = {
        // The destructor comes first and takes places 0 and 1.
        {"interop map", tablePlaceOf(&VideoSurfaceInterop::map), 2},
        {"interop unmap", tablePlaceOf(&VideoSurfaceInterop::unmap), 3},
        {"interop createHandle", tablePlaceOf(&VideoSurfaceInterop::createHandle), 4},
        {"interop set_hardware_surface_share_failed",
         tablePlaceOf(&VideoSurfaceInterop::set_hardware_surface_share_failed), 5},
        {"interop is_hardware_surface_share_failed",
         tablePlaceOf(&VideoSurfaceInterop::is_hardware_surface_share_failed), 6},
        {"interop set_display_closing_in_uithread", tablePlaceOf(&VideoSurfaceInterop::set_display_closing_in_uithread),
         7},
        {"d3d11 pixelFormatOf", tablePlaceOf(&Resource11::pixelFormatOf), 2},
        {"d3d11 map", tablePlaceOf(&Resource11::map), 3},
        {"d3d11 unmap", tablePlaceOf(&Resource11::unmap), 4},
        {"d3d11 set_is_starting_close", tablePlaceOf(&Resource11::set_is_starting_close), 5},
        {"d3d11 set_is_starting_close_ui", tablePlaceOf(&Resource11::set_is_starting_close_ui), 6},
        {"d3d9 map", tablePlaceOf(&Resource9::map), 2},
        {"d3d9 unmap", tablePlaceOf(&Resource9::unmap), 3},
        {"d3d9 set_is_starting_close", tablePlaceOf(&Resource9::set_is_starting_close), 4},
        {"d3d9 set_is_starting_close_ui", tablePlaceOf(&Resource9::set_is_starting_close_ui), 5},
        // A builder's destructor comes after build and name.
        {"builder build", tablePlaceOf(&SurfaceInterOpBuilder::build), 0},
        {"builder name", tablePlaceOf(&SurfaceInterOpBuilder::name), 1},
        {"d3d11 create", tablePlaceOf(&Builder11Base::create), 4},
        {"d3d11 CreateInteropHost", tablePlaceOf(&Builder11Base::CreateInteropHost), 5},
        {"d3d11 CreateInteropEGL", tablePlaceOf(&Builder11Base::CreateInteropEGL), 6},
        {"d3d11 build of a picture",
         tablePlaceOf(static_cast<d3d11::SurfaceInterop* (Builder11Base::*)(std::shared_ptr<Resource11>)>(
             &Builder11Base::build)),
         7},
        {"d3d9 create", tablePlaceOf(&Builder9Base::create), 4},
        {"d3d9 CreateInteropHost", tablePlaceOf(&Builder9Base::CreateInteropHost), 5},
        {"d3d9 CreateInteropEGL", tablePlaceOf(&Builder9Base::CreateInteropEGL), 6},
        {"d3d9 build of a picture",
         tablePlaceOf(
             static_cast<d3d9::SurfaceInterop* (Builder9Base::*)(std::shared_ptr<Resource9>)>(&Builder9Base::build)),
         7},
    };
    // All rows share this one expectation, so the operation's name is what tells a failing row
    // from the others.
    for (const auto& [operation, place, expected] : cases) EXPECT_EQ(place, expected) << operation;
}

}  // namespace
