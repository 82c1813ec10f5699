#pragma once

#include <cstdint>

/// The size at which the camera is asked to capture. A number without a name here stands for 1280x720.
enum class QRVCallVideoPreset : int32_t {
    Other = 0,  ///< What `getVideoPreset` answers for a size that has no preset.
    Size320x240 = 1,
    Size864x480 = 4,
    Size1280x720 = 5,
    Size1920x1080 = 6,
    Size3840x2160 = 7,
};

/// Accepted for hosts that set it; it has no effect.
enum class QRVCallVideoPreferredMode : int32_t {
    Default = 0,
};

/// How the device is held. A desktop's is always `Unknown`.
enum class QRVVideoOrientation : int32_t {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};
