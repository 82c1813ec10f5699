/*
 * Chooses the size of the encoded picture from the picture's own size and the bit rate.
 * `calculateCurrSize` first takes a size by bit rate, if that is on, then caps it if half size is
 * on, and stores the answer in `currSize`. Both stages read that field as the previous answer, so
 * the result depends on earlier calls and on `setCurrSize`. Heights are compared in landscape, and
 * a scaled size is turned back to the picture's orientation.
 */
#include "video/defvideooutputsizeadjuster.h"

#include <vuder/log.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>

#include "video/videosize.h"

using namespace video;

namespace {

/// A stream comes down to this height below `lowBitrate`, and leaves it upwards only at `highBitrate`.
struct HeightStep {
    int height;
    int lowBitrate;
    int highBitrate;
};

// Lowest step first, since `heightFor` takes the first that holds.
constexpr HeightStep kWideSteps[] = {
    {240, 40'000, 64'000},
    {360, 500'000, 640'000},
    {720, 1'000'000, 1'500'000},
    {1080, 1'800'000, 2'400'000},
};
constexpr HeightStep kOtherSteps[] = {
    {240, 40'000, 64'000},
    {480, 600'000, 700'000},
    {720, 1'000'000, 1'500'000},
    {1080, 1'800'000, 2'400'000},
};

/// A lower picture is small already, and has only the lowest step.
constexpr int kLeastHeightForAllSteps = 600;
/// Scaling that saves less than this leaves is not worth the blur.
constexpr double kLargestScaledShare = 0.7;
/// 1080 lines, padded to whole macroblocks.
constexpr LMVideoSize k1088p{1920, 1088};

bool isWide(LMVideoSize size) {
    // 1920x1088 gives 1.765, more than 0.01 off, and so uses the other steps.
    return size.height > 0 && std::abs(static_cast<double>(size.width) / size.height - 16.0 / 9) < 0.01;
}

int heightFor(int bitrate, int lastHeight, int pictureHeight, std::span<const HeightStep> steps) {
    for (const HeightStep& step : steps) {
        // With the wide steps, 550'000 stays at 360 lines after 360, but after 720 it passes that
        // step and gives 720.
        if (bitrate < step.lowBitrate || (lastHeight <= step.height && bitrate < step.highBitrate))
            return std::min(pictureHeight, step.height);
    }
    return pictureHeight;
}

int alignUpTo8(int value) {
    return (value + 7) / 8 * 8;
}

LMVideoSize scaledToHeight(LMVideoSize size, int height) {
    return {alignUpTo8(height * size.width / size.height), alignUpTo8(height)};
}

}  // namespace

LMVideoSize DefVideoOutputSizeAdjuster::calculateCurrSize(int width, int height, int bitrate, int /*cameraFrameRate*/,
                                                          int /*targetFrameRate*/) {
    const LMVideoSize picture{width, height};
    const LMVideoSize size = adjustByBitrate ? sizeForBitrate(picture, bitrate) : picture;
    // An empty picture skips the cap, which divides by its height.
    currSize = halfSize && area(picture) > 0 ? limitToHalf(picture, size) : size;
    return currSize;
}

LMVideoSize DefVideoOutputSizeAdjuster::sizeForBitrate(LMVideoSize picture, int bitrate) const {
    const LMVideoSize full = landscape(picture);
    // `currSize` is kept in the picture's orientation, so for a portrait one its width is the
    // landscape height.
    const int lastHeight = isPortrait(picture) ? currSize.width : currSize.height;
    std::span<const HeightStep> steps = isWide(full) ? kWideSteps : kOtherSteps;
    if (full.height < kLeastHeightForAllSteps) steps = steps.first(1);
    const int height = heightFor(bitrate, lastHeight, full.height, steps);

    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        QRV_TRACE("input: suggestBitrate:%d,lastHeight:%d,height:%d,is169:%d,confcnt:%d,ret:%d", bitrate, lastHeight,
                  full.height, isWide(full), static_cast<int>(steps.size()), height);
    }
    // Also keeps a zero height from the division in `scaledToHeight`.
    if (height >= full.height) return picture;

    LMVideoSize size = scaledToHeight(full, height);
    // 1280x800 at 900'000 would become 1152x720, 81% of the area, and so stays whole.
    if (static_cast<double>(area(size)) > kLargestScaledShare * full.width * full.height) {
        QRV_TRACE("tosize %d*%d change too small from origin:%d*%d. ignore.", size.width, size.height, full.width,
                  full.height);
        size = full;
    }
    if (area(size) != area(currSize)) QRV_TRACE("to size changing to: %d*%d", size.width, size.height);
    return orientedLike(picture, size);
}

LMVideoSize DefVideoOutputSizeAdjuster::limitToHalf(LMVideoSize picture, LMVideoSize size) const {
    // One matching side is enough, because rounding up to 8 may change the other: half of 960x540
    // is 480x272.
    const bool isHalfAlready = currSize.width == picture.width / 2 || currSize.height == picture.height / 2;
    if (area(size) > area(currSize) && isHalfAlready) return currSize;

    if (area(picture) != area(k1080p) && area(picture) != area(k1088p)) {
        const LMVideoSize full = landscape(picture);
        const LMVideoSize half = orientedLike(picture, scaledToHeight(full, full.height / 2));
        return area(half) < area(size) ? half : size;
    }

    // Full HD steps down to 720p rather than to 540 lines.
    if (area(size) <= area(k720p)) return size;
    if (area(currSize) == area(k720p)) return currSize;
    return picture.width == k1080p.width ? k720p : transposed(k720p);
}
