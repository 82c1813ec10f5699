/*
 * Checks cameras that exist only as settings: those with just a name, whose pictures carry a
 * number that tells when they were taken, and those that play a video file. A test sets the list,
 * starts a capture object from the shared fixture and compares the pictures that the viewer
 * collects. Two tests also run the ffmpeg program, which must be on the path and have libx264.
 */
#include <cstdlib>
#include <iostream>

#include "camera/camera.h"
#include "capturetest.h"
#include "support/framenumber.h"

using namespace std::chrono_literals;
using std::chrono::steady_clock;

namespace {

using VirtualCameraTest = CaptureTest;

// Reads the raw buffer from its start, which is the luma plane in the planar format that the
// fixture forces.
std::optional<uint32_t> numberOf(const Picture& picture) {
    const LMVideoSize size = picture->getImageSize();
    return support::readFrameNumber(picture->getRawBuffer(), size.width, size.height);
}

std::string bytesOf(const Picture& picture) {
    return {reinterpret_cast<const char*>(picture->getRawBuffer()), picture->getRawBufferSize()};
}

// The command goes through the shell, so a filter with parentheses or an asterisk needs quotes.
// True only if ffmpeg exits with 0.
bool ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -nostdin -loglevel error " + arguments).c_str()) == 0;
}

TEST(VirtualCameraSettingTest, TheEnvironmentNamesTheCamerasUntilTheHostDoes) {
    // The variable is read once, so this needs a process in which nothing has listed cameras yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto printCameras = [] {
        // Covers an empty entry between semicolons, one at the end, and a path with an equals
        // sign: only the first one divides name from path.
        setenv("RAVOR_VIRTUAL_CAMERAS", "Front door;;Clip=a=b.mp4;", 1);
        for (const auto& camera : compat::listVirtualCameras()) std::cerr << camera.name << '|' << camera.path << '|';
        std::_Exit(0);
    };
    EXPECT_EXIT(printCameras(), testing::ExitedWithCode(0), testing::Eq("Front door||Clip|a=b.mp4|"));
}

TEST_F(VirtualCameraTest, EachPictureTellsWhenItWasTaken) {
    compat::setVirtualCameras({{"Alice"}});
    const auto capture = makeCapture({640, 360});
    const auto before = steady_clock::now();
    // Asked for before the start, so that the very first pictures are among those kept.
    viewer->expect(10);
    ASSERT_TRUE(capture->CaptureSessionStart());
    const auto pictures = viewer->collect();
    const auto after = steady_clock::now();

    EXPECT_EQ(pictures[0]->getImageSize(), LMVideoSize(640, 360));
    // The first picture may be stamped up to 34 ms before the start; each later one must be newer
    // than the one before it.
    auto previous = before - 34ms;
    for (const Picture& picture : pictures) {
        const auto taken = support::captureTimeOf(numberOf(picture).value());
        EXPECT_GT(taken, previous);
        EXPECT_LE(taken, after);
        previous = taken;
    }
}

TEST_F(VirtualCameraTest, TheNumberSurvivesAThumbnailOfLowBitRate) {
    compat::setVirtualCameras({{"Alice"}});
    const auto capture = startCapture({640, 360});
    const auto pictures = viewer->next(20);
    std::string film;
    for (const Picture& picture : pictures) film += bytesOf(picture);
    support::writeFile(dev / "in.yuv", film);

    // Raw video has no header, so size and rate must be given here.
    ASSERT_TRUE(ffmpeg("-f rawvideo -s 640x360 -r 15 -i " + (dev / "in.yuv").string() +
                       " -s 160x96 -c:v libx264 -preset ultrafast -b:v 60k " + (dev / "coded.h264").string()));
    ASSERT_TRUE(ffmpeg("-i " + (dev / "coded.h264").string() + " -f rawvideo " + (dev / "out.yuv").string()));

    const std::string decoded = support::readFile(dev / "out.yuv");
    constexpr size_t kPictureSize = 160 * 96 * 3 / 2;
    // 160x96 in 4:2:0 takes 23040 bytes. An exact total shows that the coder neither dropped nor
    // repeated a picture, so equal indexes can be compared below.
    ASSERT_EQ(decoded.size(), pictures.size() * kPictureSize);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto* luma = reinterpret_cast<const uint8_t*>(decoded.data()) + i * kPictureSize;
        EXPECT_EQ(support::readFrameNumber(luma, 160, 96), numberOf(pictures[i]).value());
    }
}

TEST_F(VirtualCameraTest, AFileIsLoopedInOrderAndNoFasterThanItsRate) {
    // Five pictures, of luma 40, 80 and so on, with B-frames among them and not in the camera's pixel format.
    const std::string clip = (dev / "clip.mkv").string();
    ASSERT_TRUE(ffmpeg(
        "-f lavfi -i 'nullsrc=s=100x60:r=25,format=yuv444p,geq=40+40*N:128:128' -frames 5 -c:v libx264 " + clip));
    compat::setVirtualCameras({{"Clip", clip}, {"Missing", (dev / "none.mkv").string()}});

    const auto capture = startCapture();
    EXPECT_TRUE(capture->setCaptureFrameRate(25));
    const auto begin = steady_clock::now();
    const auto pictures = viewer->next(12);
    // Twelve pictures span eleven intervals of 40 ms. Asking for only nine, 360 ms, leaves room
    // for jitter.
    EXPECT_GE(steady_clock::now() - begin, 9 * 40ms);

    EXPECT_EQ(pictures[0]->getImageSize(), LMVideoSize(100, 60));
    // Luma 40 gives 0 and 200 gives 4, with up to 19 of coding error allowed upwards and 20
    // downwards.
    const auto indexOf = [](const Picture& picture) { return (picture->getRawBuffer()[0] - 20) / 40; };
    // Any picture may come first; after that the index rises by one and goes from 4 back to 0.
    for (size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(indexOf(pictures[i]), (indexOf(pictures[i - 1]) + 1) % 5);

    // Entry 1 is the file that does not exist, so the change must be refused.
    EXPECT_FALSE(capture->setCameraId(capture->getCameraList().at(1)));
}

}  // namespace
