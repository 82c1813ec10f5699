// A webcam as the host sees it, through the facade.

#include <ravor/ravor.h>

#include "webcampicture.h"

namespace {

// Runs the facade from registration to the preview, with `Host` as its delegate. `Host` keeps its
// pictures without a lock, so they must reach it on the thread that runs the test.
class PreviewTest : public CaptureTest {
protected:
    struct Host : QRVCallManagerDelegate {
        void onLocalVideoFrame(Picture picture, std::shared_ptr<QRVVideoFrameContext> /*context*/) override {
            latest.push_back(std::move(picture));
            // Keeps the latest ten: the eleventh pushes out the first.
            if (latest.size() > kRun) latest.erase(latest.begin());
        }
        std::vector<Picture> latest;
    };

    static constexpr size_t kRun = 10;

    // Planar YUV 4:2:0 is for the facade to ask for.
    PreviewTest() : CaptureTest(-1) {
        sdk.registerWithOption("app", "secret", "", dev.string());
        sdk.getCallManager()->addDelegate(host);
        sdk.getCallManager()->setVideoPreset(QRVCallVideoPreset::Size320x240);
        sdk.updateDeviceInfo();
    }

    /// Waits for a run in which no picture of the camera's is missing: the preview may skip some on a busy machine.
    bool previewShows(const EmulatedWebcam::Scene& scene) const {
        // Drops what an earlier camera left, which could otherwise count towards the run.
        host->latest.clear();
        return support::pumpUntil([&] {
            // A gap does not fail the test at once; the window moves on until ten in a row are
            // complete.
            return host->latest.size() == kRun && areConsecutive(host->latest) && shows(host->latest.back(), scene);
        });
    }

    void switchOff(const EmulatedWebcam& webcam) {
        sdk.setCameraOff();
        // A failed ASSERT here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(support::waitUntil([&] { return !webcam.isStreaming(); }));
    }

    const std::shared_ptr<Host> host = std::make_shared<Host>();
    RAVor sdk;
};

TEST_F(PreviewTest, TheCameraIsShownAtItsOwnRateFromYuyvAndMjpegScaledOrNot) {
    const EmulatedWebcam::Mode modes[] = {{kYuyv, 320, 240}, {kYuyv, 640, 480}, {kMjpeg, 320, 240}, {kMjpeg, 640, 480}};
    EmulatedWebcam::Scene scene;
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message() << (mode.fourcc == kYuyv ? "YUYV " : "MJPEG ") << mode.width);
        // Gives each mode its own luma, 80, 100, 120 and 140, so a picture left from the camera
        // before cannot pass.
        scene.left += 20;
        // Unplugged at the end of each round, which frees the node's name for the next.
        const EmulatedWebcam webcam(dev / "video0", {.modes = {mode}, .scene = scene});
        ASSERT_TRUE(sdk.setCameraOn());
        ASSERT_TRUE(previewShows(scene));
        EXPECT_EQ(host->latest.back()->getImageSize(), LMVideoSize(320, 240));
        EXPECT_EQ(host->latest.back()->getPixelFormat(), LMPixelFormatYUV420P);

        switchOff(webcam);
    }
}

TEST_F(PreviewTest, ASelectedCameraIsShownAndComesBackWhenTheCameraIsSwitchedOnAgain) {
    const EmulatedWebcam::Scene other{180, 40, 160, 90};
    const EmulatedWebcam first(dev / "video0", {.name = "Built in"});
    const EmulatedWebcam second(dev / "video2", {.name = "On the shelf", .scene = other});
    ASSERT_TRUE(sdk.setCameraOn());
    ASSERT_TRUE(previewShows({}));

    ASSERT_TRUE(sdk.selectCamera(sdk.getCameraList().at(1)));
    // A refused selection must leave the chosen camera showing, as the next line checks.
    EXPECT_FALSE(sdk.selectCamera({.id = "unknown"}));
    EXPECT_TRUE(previewShows(other));

    switchOff(second);
    ASSERT_TRUE(sdk.setCameraOn());
    EXPECT_EQ(sdk.getSelectedCamera().name, "On the shelf");
    // Checked without waiting: once `setCameraOn` has returned true, the stream must already run.
    EXPECT_TRUE(second.isStreaming());
    switchOff(second);
}

}  // namespace
