// What the camera object adds to every implementation.

#include <vuder/clock.h>

#include "capturetest.h"
#include "ffmpeg_native/qrvmempool.h"

namespace {

/// Accepts everything.
struct WillingImpl : QRVVideoCaptureNativeImpl {
    using QRVVideoCaptureNativeImpl::QRVVideoCaptureNativeImpl;

    bool selectDevice(const QRVDeviceId&) override { return ++selections > 0; }
    bool selectDevice(QRVVideoCameraPosition) override { return ++selections > 0; }
    std::vector<int> getSupportedFrameRate() const override { return rates; }
    bool setCaptureFrameRate(int) override { return true; }

    static inline std::vector<int> rates;
    static inline int selections = 0;
};

std::shared_ptr<QRVVideoCapture> willingCapture(std::vector<int> rates = {30}) {
    WillingImpl::rates = std::move(rates);
    WillingImpl::selections = 0;
    return QRVVideoCapture::init([](QRVVideoCapture* owner) -> void* {
        return static_cast<QRVVideoCaptureNativeImpl*>(new WillingImpl(owner));
    });
}

TEST(CameraObjectTest, WithoutAFactoryItHasNoCameraButStarts) {
    const auto capture = QRVVideoCapture::init(nullptr);
    EXPECT_TRUE(capture->getCameraList().empty());
    EXPECT_FALSE(capture->setCameraId({.id = "any"}));
    EXPECT_FALSE(capture->setCaptureFrameRate(30));
    capture->setCaptureVideoSize({640, 480});
    EXPECT_EQ(capture->getCaptureVideoSize(), LMVideoSize());
    EXPECT_TRUE(capture->CaptureSessionStart());
}

TEST(CameraObjectTest, AFrameRateSnapsDownToASupportedOneWithinATolerance) {
    constexpr int kRefused = 0;
    const std::pair<int, int> cases[] = {{12, kRefused}, {13, 15}, {15, 15}, {23, 15},      {24, 24},
                                         {29, 24},       {30, 30}, {32, 30}, {33, kRefused}};
    const auto capture = willingCapture({30, 0, 15, -1, 24, 30});
    for (const auto& [wanted, used] : cases) {
        const int before = capture->getCaptureFrameRate();
        EXPECT_EQ(capture->setCaptureFrameRate(wanted), used != kRefused) << wanted;
        EXPECT_EQ(capture->getCaptureFrameRate(), used != kRefused ? used : before) << wanted;
    }
    EXPECT_FALSE(willingCapture({0, -5})->setCaptureFrameRate(1));
}

TEST(CameraObjectTest, AnEmptyIdReachesTheImplementationOnlyWhileACameraIsChosenById) {
    const auto capture = willingCapture();
    capture->setCameraId({});
    capture->setCameraPosition(QRVVideoCameraPosition::Unspecified);
    EXPECT_EQ(WillingImpl::selections, 0);

    capture->setCameraId({.id = "a"});
    capture->setCameraId({});
    EXPECT_EQ(WillingImpl::selections, 2);

    capture->setCameraId({.id = "a"});
    capture->setCameraPosition(QRVVideoCameraPosition::Back);
    capture->setCameraId({});
    EXPECT_EQ(WillingImpl::selections, 4);
}

TEST(CameraObjectTest, OnlyPicturesOfABackCameraLackTheFrontFlag) {
    struct Flags : QRVVideoCaptureDelegate {
        void onNewVideoCaptureData(Picture, std::shared_ptr<QRVVideoFrameContext> context) override {
            seen.push_back(context->flags);
        }
        std::vector<int> seen;
    };
    const auto flags = std::make_shared<Flags>();
    const auto capture = willingCapture();
    const auto picture = std::make_shared<FFMpegVideoImagePoolBuffer>(QRVMemPoolHelp(16).allocBuffer());
    capture->onDidOutputSample(picture, nullptr);

    capture->delegate = flags;
    for (const int position : {0, 1, 2}) {
        capture->setCameraPosition(static_cast<QRVVideoCameraPosition>(position));
        capture->onDidOutputSample(picture, nullptr);
    }
    EXPECT_THAT(flags->seen, testing::ElementsAre(2, 0, 2));
}

TEST(CameraObjectTest, DropsInFiveOfTenSecondsCutTheFrameRate) {
    static std::atomic<int64_t> second;
    QRVClock::setWallSource([] { return second * 1000; });
    const struct {
        std::vector<int> seconds;
        int rate;
    } cases[] = {
        {{100, 101, 103, 105, 109}, 20},
        {{100, 102, 104, 106, 110, 111, 112, 113, 114}, 30},
        {{100, 100, 100, 100, 101, 101}, 30},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 14},
    };
    for (const auto& [seconds, rate] : cases) {
        const auto capture = willingCapture({10, 14, 20, 30});
        for (const int at : seconds) {
            second = at;
            capture->onDidDropSample(nullptr, nullptr);
        }
        EXPECT_EQ(capture->getCaptureFrameRate(), rate) << testing::PrintToString(seconds);
    }
    QRVClock::setWallSource(nullptr);
}

}  // namespace
