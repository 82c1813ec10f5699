#pragma once

#include <cstdint>

// These numbers reach the peers in the decoder capacity record.

enum class VideoCodecCategory : int32_t {
    None = -1,  ///< What an encoder without implementation answers.
    Auto = 0,   ///< HEVC when a hardware HEVC encoder exists, else H.264.
    H264 = 1,
    HEVC = 2,
    VP8 = 3,
    VP9 = 4,
    AV1 = 5,
};

/// `HardwareOnly` and above mean that hardware is present.
enum class VideoCodecSupport : int32_t {
    NotSupported = 0,
    SoftwareOnly = 1,
    HardwareOnly = 2,
    HardwareAndSoftware = 3,
};

/// Chooses between the two sets of options with which a hardware encoder is opened.
enum class VideoContentType : int32_t {
    Default = 0,
    Detailed = 1,  ///< Finer quantizers and slower presets, for pictures whose detail matters more than their motion.
};

enum class VideoDecoderHardwareAcceleratedLevel : int32_t {
    Software = 0,
    CopiedToHost = 1,  ///< Decoded into hardware surfaces, whose pictures are copied into host memory.
    ZeroCopy = 2,      ///< The surfaces can be handed out as they are.
};
