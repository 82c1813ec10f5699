// What the benchmark asks of a party beyond placing calls.

#include <vuder/deviceinfo.h>
#include <vuder/log.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <thread>

#include "camera/picturesource.h"
#include "e2e/party/host.h"
#include "support/framenumber.h"

namespace party {
namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

/// What each sender's camera drew, for the pictures shown to be held against. A stamp only tells that the bottom rows
/// came through; a picture decoded from a lost or wrong reference shows it wherever the scene moved.
class Originals {
public:
    /// `width` and `height` are the camera's: the SDK scales from them.
    void add(int64_t sender, const std::string& camera, int width, int height) {
        senders_.insert_or_assign(sender, Sender{compat::makeLandscape(camera, {width, height, {kFramesPerSecond, 1}}),
                                                 {width, height},
                                                 std::vector<uint8_t>(size_t{1} * width * height * 3 / 2)});
    }

    /// The largest mean difference of luma over any block of the picture, from what the camera drew when it was
    /// taken, scaled to the picture's size by averaging. NaN when the sender is not compared.
    double differenceOf(int64_t sender, const LMVideoImageBuffer& image, Clock::time_point taken) {
        const auto found = senders_.find(sender);
        const LMVideoSize size = image.getImageSize();
        if (found == senders_.end() || size.width > found->second.size.width || size.height > found->second.size.height)
            return NAN;
        Sender& original = found->second;
        const auto tick = std::chrono::round<Frames>(taken.time_since_epoch()).count();
        if (!original.source->draw(tick, original.picture.data())) return NAN;
        return largestBlockDifference(image.getRawBuffer(), scaledLuma(original, size), size.width);
    }

private:
    static constexpr int kFramesPerSecond = 30;
    using Frames = std::chrono::duration<int64_t, std::ratio<1, kFramesPerSecond>>;

    struct Sender {
        std::unique_ptr<compat::PictureSource> source;
        LMVideoSize size;
        std::vector<uint8_t> picture;
    };

    /// Each pixel of `size` is the mean of those of the original that it covers.
    const std::vector<uint8_t>& scaledLuma(const Sender& original, LMVideoSize size) {
        const auto [width, height] = original.size;
        scaled_.resize(size_t{1} * size.width * size.height);
        for (int y = 0; y < size.height; ++y) {
            const int top = y * height / size.height;
            const int bottom = (y + 1) * height / size.height;
            for (int x = 0; x < size.width; ++x) {
                const int left = x * width / size.width;
                const int right = (x + 1) * width / size.width;
                int sum = 0;
                for (int row = top; row < bottom; ++row) {
                    const uint8_t* pixels = &original.picture[size_t{1} * row * width];
                    sum = std::accumulate(pixels + left, pixels + right, sum);
                }
                scaled_[size_t{1} * y * size.width + x] = static_cast<uint8_t>(sum / ((right - left) * (bottom - top)));
            }
        }
        return scaled_;
    }

    static double largestBlockDifference(const uint8_t* shown, const std::vector<uint8_t>& drawn, int width) {
        constexpr int kBlock = 32;
        const auto height = static_cast<int>(drawn.size() / width);
        double largest = 0;
        for (int top = 0; top + kBlock <= height; top += kBlock) {
            for (int left = 0; left + kBlock <= width; left += kBlock) {
                int sum = 0;
                for (int y = top; y < top + kBlock; ++y) {
                    for (int x = left; x < left + kBlock; ++x)
                        sum += std::abs(shown[y * width + x] - drawn[y * width + x]);
                }
                largest = std::max(largest, 1.0 * sum / (kBlock * kBlock));
            }
        }
        return largest;
    }

    std::map<int64_t, Sender> senders_;
    std::vector<uint8_t> scaled_;
};

/// Commands and pictures both come on the main queue.
struct PictureLog : QRVCallManagerDelegate {
    /// The sender, when it was shown, when it was taken (0 when its stamp is damaged), its height, and how far it
    /// strays from the original (NaN when that is not compared).
    using Entry = std::tuple<int64_t, double, double, int, double>;

    void onRemoteVideoFrame(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext>,
                            int64_t uid) override {
        const double shown = secondsOf(Clock::now());
        const LMVideoSize size = image->getImageSize();
        const auto number = support::readFrameNumber(image->getRawBuffer(), size.width, size.height);
        if (!number) {
            entries.emplace_back(uid, shown, 0, size.height, NAN);
            return;
        }
        const Clock::time_point taken = support::captureTimeOf(*number);
        entries.emplace_back(uid, shown, secondsOf(taken), size.height, originals.differenceOf(uid, *image, taken));
    }

    std::vector<Entry> entries;
    Originals originals;
};

const auto pictureLog = std::make_shared<PictureLog>();
const Listener kPictureListener(pictureLog);

/// Begins after the reply has gone.
void blockMainQueue(int seconds) {
    QRVDispatch::sharedInst()->runAsyncOnMainQueue(
        [seconds] { std::this_thread::sleep_for(std::chrono::seconds(seconds)); });
}

/// In place of the machine's real load.
void readCpuAs(double percent) {
    static std::atomic<float> reading;
    reading = static_cast<float>(percent);
    QRVDeviceInfo::setCpuUsageSource([] { return reading.load(); });
}

const Commands kProbeCommands{
    {"takePictures", [] { return std::exchange(pictureLog->entries, {}); }},
    {"comparePicturesOf", [](int64_t sender, std::string camera, int width,
                             int height) { pictureLog->originals.add(sender, camera, width, height); }},
    {"blockMainQueue", blockMainQueue},
    {"readCpuAs", readCpuAs},
    // The lines that are kept for the command "log" would count as the SDK's memory. The log file is still written.
    {"stopKeepingLog", [] { QRVLog::setObserver(nullptr); }},
};

}  // namespace
}  // namespace party
