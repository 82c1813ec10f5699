#pragma once

#include <ravor/utils/lmabstractmetrix.h>
#include <ravor/video/lmvideoformat.h>
#include <vuder/dispatch.h>
#include <vuder/guarded.h>

#include <array>
#include <memory>
#include <string>

/// The per-second rates of one video session, sending or receiving. It ticks on the default dispatch queue.
class LMCodecMetrix : public MetrixSameTickBase {
public:
    LMCodecMetrix();

    /// Also cancels the pending tick. The histories stay.
    void reset() override;
    void measure(int64_t now) override;
    void schedule(int64_t delayMs, Task task) override;

    FrameRateMetrix captureFrameRate{this};  ///< Pictures from the camera.
    FrameRateMetrix inFrameRate{this};       ///< Into the codec.
    FrameRateMetrix outFrameRate{this};      ///< Out of it.
    FrameRateMetrix renderFrameRate{this};   ///< Handed on to be shown.
    FrameRateMetrix skipFrameRate{this};
    BitRateMetrix bitRate{this};

private:
    std::array<MetrixItem<int>*, 6> items() {
        return {&captureFrameRate, &inFrameRate, &outFrameRate, &renderFrameRate, &skipFrameRate, &bitRate};
    }

    QRVGuarded<QRVDispatch::Timer> pendingTick;
};

namespace video {

/// The unit in which call quality wants bit rates.
constexpr double kBitsPerReportedKilobit = 1024;

/// "min,max,avg,median" of an item's history.
std::string historyText(const MetrixItemWithHistroy<int>& item);

/// "width*height in codec", with -1 for each while there is no format.
std::string formatText(const std::shared_ptr<QRVVideoFormat>& format);

}  // namespace video
