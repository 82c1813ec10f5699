#pragma once

#include <compat/cameras.h>
#include <gmock/gmock.h>
#include <ravor/ffmpeg_native/ffmpegvideocapturefactory.h>
#include <ravor/video/qrvvideocapture.h>
#include <vuder/clock.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <vector>

#include "emulatedwebcam.h"
#include "ffmpeg_native/devconf.h"
#include "support/files.h"
#include "support/logcapture.h"
#include "support/wait.h"

using Picture = std::shared_ptr<LMVideoImageBuffer>;

inline void PrintTo(const LMVideoSize& size, std::ostream* out) {
    *out << size.width << 'x' << size.height;
}

/// A delegate that counts the pictures and keeps those it is asked for.
class Viewer : public QRVVideoCaptureDelegate {
public:
    void onNewVideoCaptureData(Picture picture, std::shared_ptr<QRVVideoFrameContext> /*context*/) override {
        std::lock_guard lock(mutex_);
        if (kept_.size() < wanted_) kept_.push_back(std::move(picture));
        ++count;
    }

    /// Keeps the next pictures for `collect`.
    void expect(size_t pictures) {
        std::lock_guard lock(mutex_);
        kept_.clear();
        wanted_ = pictures;
    }

    /// Throws, and so ends the test, when they do not come.
    std::vector<Picture> collect() {
        const bool complete = support::waitUntil([this] {
            std::lock_guard lock(mutex_);
            return kept_.size() == wanted_;
        });
        if (!complete) throw std::runtime_error("the pictures did not arrive");
        std::lock_guard lock(mutex_);
        wanted_ = 0;
        return std::exchange(kept_, {});
    }

    std::vector<Picture> next(size_t pictures) {
        expect(pictures);
        return collect();
    }
    Picture next() { return next(1).front(); }

    std::atomic<int> count{0};

private:
    std::mutex mutex_;
    std::vector<Picture> kept_;
    size_t wanted_ = 0;
};

/// A machine of the test's own: no cameras until it adds some, and no camera remembered.
class CaptureTest : public testing::Test {
protected:
    /// -1 leaves the pictures in the camera's own format, as in a process where nothing has set one.
    explicit CaptureTest(int forcedFormat = LMPixelFormatYUV420P) {
        compat::setCameraNodeDirectory(dev.string());
        compat::setVirtualCameras({});
        set_dev_conf_dir(dev.string());
        FFmpegVideoCaptureSetForceOutputPixelFormat(forcedFormat);
        QRVClock::setWallSource(EmulatedWebcam::readerClockMs);
    }
    ~CaptureTest() override { QRVClock::setWallSource(nullptr); }

    std::shared_ptr<QRVVideoCapture> makeCapture(LMVideoSize size = {320, 240}) const {
        auto capture = QRVVideoCapture::init([](QRVVideoCapture* owner) {
            void* made = FFmpegVideoCaptureImplFactory(owner);
            lastImplementation = static_cast<QRVVideoCaptureNativeImpl*>(made);
            return made;
        });
        capture->delegate = viewer;
        capture->setCaptureVideoSize(size);
        return capture;
    }

    std::shared_ptr<QRVVideoCapture> startCapture(LMVideoSize size = {320, 240}) const {
        auto capture = makeCapture(size);
        if (!capture->CaptureSessionStart()) throw std::runtime_error("the camera did not open");
        return capture;
    }

    bool logs(std::string_view text, size_t times = 1) const {
        return support::waitUntil([&] { return log.count(text) >= times; });
    }

    /// That of the capture object made last, which alone can tell of its FFmpeg input.
    static inline std::atomic<QRVVideoCaptureNativeImpl*> lastImplementation{nullptr};

    support::TempDir dev;
    support::LogCapture log;
    const std::shared_ptr<Viewer> viewer = std::make_shared<Viewer>();
};
