#pragma once

#include <string>
#include <vector>

namespace compat {

/// A camera without hardware. It is listed after the machine's own, with the id "virtual:" and its name.
struct VirtualCamera {
    std::string name;
    /// A video file that is played in a loop at its own size and rate. Without one the picture is generated: a moving
    /// landscape with the camera's name and the frame's number (see compat/framestamp.h).
    std::string file;
};

/// Replaces the virtual cameras. Until this is called they are those that the environment variable
/// RAVOR_VIRTUAL_CAMERAS names, as in "Alice;Bob=clip.mp4", and none without it.
__attribute__((visibility("default"))) void setVirtualCameras(std::vector<VirtualCamera> cameras);

/// Where the machine's V4L2 nodes and their "v4l" folder of links are looked for; "/dev" at first.
/// An empty text hides the real cameras.
__attribute__((visibility("default"))) void setCameraNodeDirectory(std::string directory);

}  // namespace compat
