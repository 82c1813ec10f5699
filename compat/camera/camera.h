#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <string>
#include <vector>

namespace compat {

struct CameraMode {
    int width;
    int height;
    AVRational rate;  ///< Frames a second.
    /// The value of the "v4l2" input's option "input_format"; null for a virtual camera.
    const char* format = nullptr;
};

/// A real or a virtual camera.
struct Camera {
    std::string name;
    std::string id;
    std::vector<CameraMode> modes;
    bool isVirtual = false;
    /// The device node, or a virtual camera's video file; empty for a generated picture.
    std::string path;
};

/// The V4L2 nodes that can capture, in the order of their numbers. Where several formats offer one mode, those that
/// need no decoding come first.
std::vector<Camera> listV4l2Cameras();

/// A camera whose file cannot be played has no modes.
std::vector<Camera> listVirtualCameras();
/// Whether a virtual camera of that id is still set up. One that is not has been unplugged.
bool isVirtualCameraListed(const std::string& id);

/// The machine's cameras, then the virtual ones.
std::vector<Camera> listCameras();

}  // namespace compat
