#pragma once

#include <functional>
#include <memory>

#include "audio/soundserver.h"
#include "system/stoppablethread.h"

namespace compat {

/// Follows the sound server's devices on a thread of its own, from the moment the constructor returns.
/// A server that dies loses all its devices, and one that appears later is picked up.
class SoundDeviceWatch {
public:
    /// Also called when nothing that the two lists hold has changed.
    using Listener = std::function<void(const SoundDevices& before, const SoundDevices& after)>;

    explicit SoundDeviceWatch(Listener listener);

private:
    /// Connects and returns the devices as they are now.
    SoundDevices subscribe();
    void run(const StopSignal& stop);
    void followServer(const StopSignal& stop);
    void report(SoundDevices devices);

    const Listener listener_;
    bool changed_ = false;
    std::unique_ptr<SoundServer> server_;
    SoundDevices devices_;
    StoppableThread thread_;
};

}  // namespace compat
