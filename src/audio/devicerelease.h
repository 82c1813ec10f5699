#pragma once

#include <memory>

class LMAudioDevice;

/// Lets go of a stopped device on a thread of its own, since closing hardware can take seconds that a hang-up should
/// not wait for. A process that exits meanwhile waits a moment for that thread.
void releaseDeviceInBackground(std::shared_ptr<LMAudioDevice> device);
