#include "support/framenumber.h"

#include <compat/framestamp.h>

#include <algorithm>
#include <cmath>

namespace stamp = compat::framestamp;

namespace support {
namespace {

/// The first and one past the last pixel of the middle of a span, where its neighbours have not bled in.
std::pair<int, int> middleOf(double start, double length, int pixels) {
    const int first = static_cast<int>((start + 0.3 * length) * pixels);
    return {first, std::max(first + 1, static_cast<int>(std::lround((start + 0.65 * length) * pixels)))};
}

}  // namespace

std::optional<uint32_t> readFrameNumber(const uint8_t* luma, int width, int height, int stride) {
    if (!luma || width <= 0 || height <= 0) return std::nullopt;
    if (stride == 0) stride = width;

    uint32_t bits = 0;
    for (int cell = 0; cell < stamp::kCells; ++cell) {
        const stamp::Area area = stamp::cellArea(cell);
        const auto [left, right] = middleOf(area.left, area.width, width);
        const auto [top, bottom] = middleOf(area.top, area.height, height);
        int aboveGrey = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                aboveGrey += luma[y * stride + x] - (stamp::kDarkLuma + stamp::kLightLuma) / 2;
            }
        }
        bits = bits << 1 | (aboveGrey > 0 ? 1 : 0);
    }
    return stamp::decode(bits);
}

int framesBetween(uint32_t earlier, uint32_t later) {
    return static_cast<int>(std::remainder(static_cast<double>(later) - earlier, stamp::kPeriod));
}

std::chrono::steady_clock::time_point captureTimeOf(uint32_t frameNumber) {
    return stamp::captureTime(frameNumber);
}

}  // namespace support
