// What the benchmark asks of a party beyond placing calls.

#include <vuder/deviceinfo.h>
#include <vuder/log.h>

#include <thread>

#include "e2e/party/host.h"
#include "support/framenumber.h"

namespace party {
namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

/// Commands and pictures both come on the main queue.
struct PictureLog : QRVCallManagerDelegate {
    /// The sender, when it was shown, when it was taken (0 when its stamp is damaged), and its height.
    using Entry = std::tuple<int64_t, double, double, int>;

    void onRemoteVideoFrame(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext>,
                            int64_t uid) override {
        const double shown = secondsOf(Clock::now());
        const LMVideoSize size = image->getImageSize();
        const auto number = support::readFrameNumber(image->getRawBuffer(), size.width, size.height);
        entries.emplace_back(uid, shown, number ? secondsOf(support::captureTimeOf(*number)) : 0, size.height);
    }

    std::vector<Entry> entries;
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
    {"blockMainQueue", blockMainQueue},
    {"readCpuAs", readCpuAs},
    // The lines that are kept for the command "log" would count as the SDK's memory. The log file is still written.
    {"stopKeepingLog", [] { QRVLog::setObserver(nullptr); }},
};

}  // namespace
}  // namespace party
