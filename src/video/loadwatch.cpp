/*
 * Turns processor and decoder load into decisions about sparing work. CpuLevel keeps a level from
 * 0 to 10, thinForCpu makes a remaining frame rate and a drop decision of such a level, and
 * isDecodeLoadHigh uses two thresholds so that its answer does not flicker.
 */
#include "video/loadwatch.h"

#include <vuder/log.h>

#include <algorithm>

namespace video {
namespace {

constexpr int kNearlyFullLevel = 9;
constexpr int kFullLevel = 10;
constexpr int64_t kFallHoldOffMs = 5000;

constexpr int kNormalDecodeLoadBelow = 80;
constexpr int kHighDecodeLoadAbove = 150;

}  // namespace

CpuLevel& CpuLevel::shared() {
    static CpuLevel level;
    return level;
}

void CpuLevel::update(float usagePercent, int64_t nowMs) {
    // Rounds to the nearest ten percent: 84 gives 8, 85 gives 9.
    const int reading = std::clamp(static_cast<int>((usagePercent + 5.0f) / 10.0f), 0, kFullLevel);
    const int before = level_;
    if (reading > before) {
        level_ = reading;
        lastChangeMs_ = nowMs;
        if (reading >= kNearlyFullLevel) QRV_WARN("CPU usage too high. Will reduce capture video framerate.");
    } else if (reading < before && nowMs - lastChangeMs_ >= kFallHoldOffMs) {
        // Goes two thirds of the way to the reading, rounded up: 10 with a reading of 4 gives 20 /
        // 3 = 6. A reading just one lower leaves the level unchanged.
        level_ = (before + 2 * reading + 2) / 3;
        lastChangeMs_ = nowMs;
        if (before >= kNearlyFullLevel && level_ < kNearlyFullLevel)
            QRV_TRACE("CPU usage level less than 9. Set video framerate to normal.");
    }
}

Thinning thinForCpu(int cpuLevel, unsigned int frameRate, unsigned int pictureNumber) {
    switch (cpuLevel) {
        // 30 pictures a second become 20, as numbers 0, 3, 6 and so on go.
        case kNearlyFullLevel: return {frameRate * 2 / 3, pictureNumber % 3 == 0};
        case kFullLevel: return {frameRate / 2, pictureNumber % 2 == 0};
        default: return {frameRate, false};
    }
}

bool isDecodeLoadHigh(int averageLoad, bool wasHigh) {
    // From 80 to 150 the earlier answer stands: 120 stays high after an overload but does not
    // begin one.
    return wasHigh ? averageLoad >= kNormalDecodeLoadBelow : averageLoad > kHighDecodeLoadAbove;
}

}  // namespace video
