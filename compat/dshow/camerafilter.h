#pragma once

#include <vector>

#include "dshow/systemdevices.h"

namespace compat {

/// The video input category: each camera as a filter with one capture pin, whose media types are its modes.
std::vector<SystemDevice> cameraDevices();

}  // namespace compat
