#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera.h"

namespace compat {

/// What a virtual camera sees, at one size.
class PictureSource {
public:
    virtual ~PictureSource() = default;

    /// Writes planar YUV 4:2:0 without padding. `tick` counts frame intervals on the monotonic clock.
    /// False when there is no picture to be had.
    virtual bool draw(int64_t tick, uint8_t* picture) = 0;
};

std::vector<CameraMode> landscapeModes();
/// The name is written into the picture, and decides its colours and hills.
std::unique_ptr<PictureSource> makeLandscape(const std::string& name, const CameraMode& mode);

/// The file's own size and rate, or nothing when it cannot be played.
std::vector<CameraMode> videoFileModes(const std::string& path);
std::unique_ptr<PictureSource> makeVideoLoop(const std::string& path, const CameraMode& mode);

}  // namespace compat
