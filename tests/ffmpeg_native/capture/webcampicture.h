#pragma once

// What the tests see in the pictures of an emulated webcam.

#include <algorithm>
#include <cstdlib>

#include "capturetest.h"
#include "emulatedwebcam.h"

constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kMjpeg = V4L2_PIX_FMT_MJPEG;

/// The camera's count of the picture, modulo `kCounterPeriod`.
inline int counterOf(const Picture& picture) {
    const LMVideoSize size = picture->getImageSize();
    return EmulatedWebcam::counterOf(picture->getRawBuffer()[size.height * 3 / 4 * size.width + size.width / 2]);
}

/// For planar YUV 4:2:0: the luma in both upper corners, and every sample of the colour planes.
inline testing::AssertionResult shows(const Picture& picture, const EmulatedWebcam::Scene& scene) {
    const auto [width, height] = picture->getImageSize();
    const int lumaSize = width * height;
    if (picture->getPixelFormat() != LMPixelFormatYUV420P || picture->getRawBufferSize() != lumaSize * 3U / 2) {
        return testing::AssertionFailure() << "not planar YUV 4:2:0";
    }
    const struct {
        int begin;
        int count;
        int value;
    } spans[] = {{0, width / 4, scene.left},
                 {width * 3 / 4, width / 4, scene.right},
                 {lumaSize, lumaSize / 4, scene.u},
                 {lumaSize * 5 / 4, lumaSize / 4, scene.v}};
    const uint8_t* bytes = picture->getRawBuffer();
    for (const auto& [begin, count, value] : spans) {
        for (int at = begin; at < begin + count; ++at) {
            if (std::abs(bytes[at] - value) <= 3) continue;
            return testing::AssertionFailure() << "byte " << at << " is " << int{bytes[at]} << ", not " << value;
        }
    }
    return testing::AssertionSuccess();
}

/// None is missing or comes twice.
inline testing::AssertionResult areConsecutive(const std::vector<Picture>& pictures) {
    for (size_t i = 1; i < pictures.size(); ++i) {
        if (counterOf(pictures[i]) == (counterOf(pictures[i - 1]) + 1) % EmulatedWebcam::kCounterPeriod) continue;
        return testing::AssertionFailure() << counterOf(pictures[i]) << " follows " << counterOf(pictures[i - 1]);
    }
    return testing::AssertionSuccess();
}
