#include <gtest/gtest.h>

#include "e2e/harness/party.h"

using namespace e2e;

namespace {

constexpr int kPreset320x240 = 1;
constexpr int kH264 = 1;

/// The parameter is the kind of decoder.
using SurfaceCallTest = testing::TestWithParam<std::string>;

INSTANTIATE_TEST_SUITE_P(Surfaces, SurfaceCallTest, testing::Values("Direct3D11", "Dxva2"),
                         [](const auto& test) { return test.param; });

TEST_P(SurfaceCallTest, PicturesOfSeveralSendersAndSizesOutliveTheCallAndLeaveNothingBehind) {
    const support::TestServer server;
    Party viewer(server, 11);
    Party alice(server, 22, {"RAVOR_VIRTUAL_CAMERAS=Alice"});
    Party bob(server, 33, {"RAVOR_VIRTUAL_CAMERAS=Bob"});
    const std::vector<Party*> senders{&alice, &bob};
    viewer.run("useSurfaces", GetParam());
    for (Party* sender : senders) {
        sender->run("setVideoPreset", kPreset320x240);
        sender->run("setVideoCodecCategory", kH264);
        // On a busy machine the trial of every codec that follows registration can hold up the call's own.
        ASSERT_TRUE(
            support::waitUntil([&] { return !sender->log("video codec av1").empty(); }, 3 * support::kDeadline));
    }
    const auto awaitSizes = [&](size_t count) {
        for (const Party* sender : senders) {
            viewer.runUntil([&](const Json& heights) { return heights.size() >= count; }, "drawKeptPictures",
                            sender->uid);
        }
    };

    connectAll(viewer, senders, kVideo);
    awaitSizes(1);
    for (Party* sender : senders) {
        sender->run("setMaxVideoSize", Json{{"width", 320}, {"height", 180}});
        // The maximum takes effect with the next preset.
        sender->run("setVideoPreset", kPreset320x240);
    }
    awaitSizes(2);

    viewer.run("hangup");
    viewer.runUntil([](const Json& lines) { return lines.size() >= 2; }, "log", "decode history");
    awaitSizes(2);
    EXPECT_GT(viewer.run("liveDirect3DObjects"), 0);

    // A picture can still be on its way to the main queue.
    EXPECT_TRUE(support::waitUntil([&] {
        viewer.run("dropKeptPictures");
        return viewer.run("liveDirect3DObjects") == 0;
    }));
    for (const char* fault : {"surface ref wrong", "error@", "setup failed"}) {
        EXPECT_EQ(viewer.log(fault), std::vector<std::string>());
    }
}

}  // namespace
