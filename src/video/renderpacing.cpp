#include "video/renderpacing.h"

#include <algorithm>

namespace video {
namespace {

/// The distance to the sound is made up over about this many frames.
constexpr int kFramesToCatchUp = 30;
constexpr int kMostGainPerFrame = 8;
constexpr int kMostAudioExtra = 20;
/// Up to this gain the video counts as in step.
constexpr int kInStepGain = 3;

constexpr int kFarBehindMs = 1500;
constexpr int kLongQueue = 15;
constexpr int kVeryLongQueue = 40;

int loadForLag(int lag) {
    if (lag == 0) return 99;
    if (lag <= 50) return 100;
    if (lag < 100) return 120;
    if (lag < 150) return 135;
    if (lag < 200) return 145;
    if (lag < 400) return 180;
    if (lag < 600) return 200;
    return 250;
}

}  // namespace

FramePace paceFrame(const FrameTiming& timing, int lag) {
    FramePace pace;
    pace.delay = timing.delta * timing.audioFrameMs / kFramesToCatchUp;
    if (pace.delay > kMostGainPerFrame) {
        pace.audioExtra = std::min(pace.delay - kMostGainPerFrame, kMostAudioExtra);
        pace.delay = kMostGainPerFrame;
    }
    // With nothing queued behind it, hurrying would only lengthen the gap to the next frame.
    if (timing.bufFrameNum == 1) pace.delay = std::min(pace.delay, 1);

    if (pace.delay > kInStepGain) pace.lag = std::max(lag + timing.duration - timing.frameTimestampInterval, 0);
    pace.nextDelayMs = std::max(timing.frameTimestampInterval - (timing.duration + 1) - pace.delay - pace.lag, 0);
    return pace;
}

CatchUp catchUpFor(const FrameTiming& timing) {
    if (timing.delta * timing.audioFrameMs <= kFarBehindMs || timing.bufFrameNum <= kLongQueue) return CatchUp::None;
    return timing.bufFrameNum > kVeryLongQueue ? CatchUp::JumpToIFrame : CatchUp::SkipShowing;
}

uint32_t skipShowingOneIn(int lag) {
    if (lag > 1000) return 7;
    if (lag > 700) return 6;
    if (lag > 500) return 5;
    if (lag > 300) return 4;
    if (lag > 200) return 3;
    if (lag > 100) return 2;
    return 0;
}

int decodeLoad(int lag, int frameCostMs) {
    // A frame may take 33 ms at 30 frames a second, and 40 ms at 25.
    double factor = 1.0;
    if (frameCostMs >= 40)
        factor = frameCostMs / 40.0;
    else if (frameCostMs >= 0 && frameCostMs < 33)
        factor = frameCostMs / 33.0;
    return static_cast<int>(loadForLag(lag) * factor);
}

}  // namespace video
