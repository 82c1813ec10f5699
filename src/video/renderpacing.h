#pragma once

#include <cstdint>

// The rules by which received frames are timed. All times are in milliseconds.

namespace video {

/// Where a frame stands when its turn comes.
struct FrameTiming {
    int16_t delta = 0;  ///< Audio frames by which the video trails the sound, with a lead of 3 added.
    int audioFrameMs = 10;
    int16_t frameTimestampInterval = 0;  ///< Its capture spacing to the frame before, within 0 to 200.
    int16_t duration = 0;                ///< Since the frame before was released.
    int bufFrameNum = 0;                 ///< Frames in the queue, this one included.
};

struct FramePace {
    int delay = 0;       ///< Taken off the wait in order to gain on the sound.
    int audioExtra = 0;  ///< What the sound is asked to wait, because the video cannot gain fast enough; 0 for nothing.
    int lag = 0;         ///< How far the video has fallen behind its capture timing while it trails.
    int nextDelayMs = 0;

    bool operator==(const FramePace&) const = default;
};

/// Releases a frame one capture spacing after the one before, and earlier the more it trails. `lag` is the last
/// frame's.
FramePace paceFrame(const FrameTiming& timing, int lag);

enum class CatchUp { None, SkipShowing, JumpToIFrame };

/// What more is needed when shorter waits cannot make up the distance to the sound.
CatchUp catchUpFor(const FrameTiming& timing);

/// Under `SkipShowing`, one frame in so many is not shown; 0 for none.
uint32_t skipShowingOneIn(int lag);

/// In percent, from the lag and from what decoding a frame takes on average, which is negative while unknown.
int decodeLoad(int lag, int frameCostMs);

}  // namespace video
