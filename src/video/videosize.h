#pragma once

#include <ravor/video/lmvideoformat.h>
#include <ravor/video/qrvvideotypes.h>

#include <cstdint>

namespace video {

constexpr LMVideoSize k360p{640, 360};
constexpr LMVideoSize k480p{864, 480};
constexpr LMVideoSize k720p{1280, 720};
constexpr LMVideoSize k1080p{1920, 1080};
constexpr LMVideoSize k2160p{3840, 2160};

constexpr int64_t area(LMVideoSize size) {
    return int64_t{size.width} * size.height;
}

constexpr bool isPortrait(LMVideoSize size) {
    return size.width < size.height;
}

constexpr LMVideoSize transposed(LMVideoSize size) {
    return {size.height, size.width};
}

constexpr LMVideoSize landscape(LMVideoSize size) {
    return isPortrait(size) ? transposed(size) : size;
}

/// `size`, turned if need be so that it lies the way `model` does.
constexpr LMVideoSize orientedLike(LMVideoSize model, LMVideoSize size) {
    return isPortrait(model) == isPortrait(size) ? size : transposed(size);
}

/// What the camera is asked for: the preset's size, or `max` when that does not hold it. An empty `max` is no bound.
LMVideoSize captureSizeFor(QRVCallVideoPreset preset, LMVideoSize max);

/// The preset that a camera delivering this size has, in either orientation.
QRVCallVideoPreset presetOf(LMVideoSize size);

}  // namespace video
