#pragma once

#include "camera/camera.h"

struct AVFormatContext;

namespace compat {

/// `avformat_open_input` for a virtual camera: one stream of raw pictures, paced in real time. Like a real camera it
/// does not wait for a reader who is late.
int openVirtualInput(AVFormatContext** input, const Camera& camera, const CameraMode& mode);

}  // namespace compat
