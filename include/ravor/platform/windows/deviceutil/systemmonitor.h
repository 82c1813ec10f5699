#pragma once

#include <ravor/export.h>

#include <memory>
#include <mutex>
#include <set>

/// Tells the host that the system's devices have changed.
/// It is bound to the thread that creates and destroys it: observers are called there, and only while that thread
/// pumps its window messages with `PeekMessageW` or `GetMessageW` and `DispatchMessageW`.
class RAVOR_API SystemMonitor {
public:
    enum DeviceType {
        Unspecified = 0,  ///< Some device node changed; it comes beside the others too.
        Audio = 1,        ///< A microphone or speaker came or went.
        Video = 2,        ///< A camera came or went.
        Display = 3,      ///< A monitor came or went, or the display mode changed.
    };

    class RAVOR_API DevicesChangedObserver {
    public:
        virtual ~DevicesChangedObserver() = default;
        /// May add and remove observers.
        virtual void OnDevicesChanged(DeviceType type) = 0;
    };

    /// Binds the monitor to the calling thread, which must also destroy it.
    static std::unique_ptr<SystemMonitor> Create();
    virtual ~SystemMonitor() = default;

    /// Any thread may add and remove. An observer is held weakly, and once however often it is added.
    void AddDevicesChangedObserver(std::shared_ptr<DevicesChangedObserver> observer);
    void RemoveDevicesChangedObserver(std::shared_ptr<DevicesChangedObserver> observer);

    /// Announces a change to the observers, on the calling thread.
    void ProcessDevicesChanged(DeviceType type);

private:
    void NotifyDevicesChanged(DeviceType type);

    std::mutex mutex_;
    std::set<std::weak_ptr<DevicesChangedObserver>, std::owner_less<>> observers_;
};
