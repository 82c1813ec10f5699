/*
 * Translates between camera presets and pixel sizes: one way chooses a size to capture within a
 * bound, the other recognises the preset in a delivered size.
 */
#include "video/videosize.h"

namespace video {
namespace {

LMVideoSize sizeOf(QRVCallVideoPreset preset) {
    switch (preset) {
        case QRVCallVideoPreset::Size320x240: return {320, 240};
        case QRVCallVideoPreset::Size864x480: return k480p;
        case QRVCallVideoPreset::Size1920x1080: return k1080p;
        case QRVCallVideoPreset::Size3840x2160: return k2160p;
        default: return k720p;
    }
}

}  // namespace

LMVideoSize captureSizeFor(QRVCallVideoPreset preset, LMVideoSize max) {
    const LMVideoSize wanted = sizeOf(preset);
    if (max.width < 1 || max.height < 1) return wanted;
    const LMVideoSize bound = orientedLike(wanted, max);
    // If either side is too long, the whole bound is taken: 1920x1080 wanted with a max of
    // 960x1280 gives 1280x960.
    return wanted.width > bound.width || wanted.height > bound.height ? bound : wanted;
}

QRVCallVideoPreset presetOf(LMVideoSize size) {
    // Cameras round 853.3, the width of 16:9 at 480 lines, each in its own way.
    constexpr int kNarrowest480p = 848;

    size = landscape(size);
    if (size == k2160p) return QRVCallVideoPreset::Size3840x2160;
    if (size == k1080p) return QRVCallVideoPreset::Size1920x1080;
    if (size == k720p) return QRVCallVideoPreset::Size1280x720;
    // The height must match exactly while the width may vary from 848 to 864, so 854x480 and
    // 480x848 both count as this preset.
    if (size.height == k480p.height && size.width >= kNarrowest480p && size.width <= k480p.width)
        return QRVCallVideoPreset::Size864x480;
    return QRVCallVideoPreset::Other;
}

}  // namespace video
