/*
 * Keeps weak references to the observers and passes each device change on to those that are still
 * alive.
 */
#include <ravor/platform/windows/deviceutil/systemmonitor.h>

void SystemMonitor::AddDevicesChangedObserver(std::shared_ptr<DevicesChangedObserver> observer) {
    std::lock_guard lock(mutex_);
    observers_.insert(observer);
}

void SystemMonitor::RemoveDevicesChangedObserver(std::shared_ptr<DevicesChangedObserver> observer) {
    std::lock_guard lock(mutex_);
    observers_.erase(observer);
}

void SystemMonitor::ProcessDevicesChanged(DeviceType type) {
    NotifyDevicesChanged(type);
}

void SystemMonitor::NotifyDevicesChanged(DeviceType type) {
    std::unique_lock lock(mutex_);
    // Copied so that callbacks run without the mutex and may add or remove observers. One removed
    // meanwhile can still be told once.
    const auto observers = observers_;
    lock.unlock();
    for (const auto& entry : observers) {
        if (const auto observer = entry.lock()) observer->OnDevicesChanged(type);
    }
}
