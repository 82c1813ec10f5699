/*
 * Checks which device changes SystemMonitor announces, in which order and on which thread. The
 * observer collects announcements in a list while the test drains its own message queue. The
 * changes come from a private sound server, made-up udev events and broadcast window messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ravor/platform/windows/deviceutil/systemmonitor.h>
#include <windows.h>

#include <thread>

#include "messages/broadcast.h"
#include "messages/devicesources.h"
#include "support/audioserver.h"
#include "support/wait.h"

using testing::ElementsAre;
using enum SystemMonitor::DeviceType;

namespace {

struct Observer : SystemMonitor::DevicesChangedObserver {
    void OnDevicesChanged(SystemMonitor::DeviceType type) override {
        EXPECT_EQ(std::this_thread::get_id(), thread);
        types.push_back(type);
        // Runs after the type has been recorded, so the hook can look at `types` with the current
        // announcement in it.
        if (then) then();
    }

    /// Pumps, and returns what has been announced since the last time.
    std::vector<SystemMonitor::DeviceType> pump() {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return std::exchange(types, {});
    }

    bool hears(SystemMonitor::DeviceType type) {
        // Each attempt empties the list, so other types that arrive during the wait are dropped,
        // and repeats do no harm.
        return support::waitUntil([&] { return std::ranges::count(pump(), type) > 0; });
    }

    const std::thread::id thread = std::this_thread::get_id();
    std::vector<SystemMonitor::DeviceType> types;
    std::function<void()> then;
};

TEST(SystemMonitorTest, SoundDevicesReachTheObserverOnItsOwnThreadEvenFromARestartedServer) {
    support::AudioServer server;
    const auto observer = std::make_shared<Observer>();
    const auto monitor = SystemMonitor::Create();
    monitor->AddDevicesChangedObserver(observer);

    server.addSpeaker({"desk"});
    observer->then = [&] {
        // The second announcement ends the blocking loop below, as GetMessageW returns 0 for the
        // quit message.
        if (observer->types.size() == 2) PostQuitMessage(0);
    };
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0)) DispatchMessageW(&message);
    observer->then = nullptr;
    EXPECT_THAT(observer->pump(), ElementsAre(Audio, Unspecified));

    server.kill();
    EXPECT_TRUE(observer->hears(Audio));
    server.start();
    // The restarted server has no devices, so the speaker is added anew. Hearing of it shows that
    // the monitor has connected again.
    server.addSpeaker({"desk"});
    EXPECT_TRUE(observer->hears(Audio));
    server.unplug("desk");
    EXPECT_TRUE(observer->hears(Audio));
}

TEST(SystemMonitorTest, AnnouncesCamerasMonitorsAndOtherNodes) {
    const auto observer = std::make_shared<Observer>();
    const auto monitor = SystemMonitor::Create();
    monitor->AddDevicesChangedObserver(observer);
    const auto announced = [&](const char* subsystem, const char* action) {
        compat::announceUdevEvent(subsystem, action, "/sys/devices/test");
        return observer->pump();
    };
    EXPECT_THAT(announced("video4linux", "add"), ElementsAre(Video, Unspecified));
    EXPECT_THAT(announced("video4linux", "remove"), ElementsAre(Video, Unspecified));
    EXPECT_THAT(announced("drm", "change"), ElementsAre(Display, Unspecified));
    EXPECT_THAT(announced("usb", "add"), ElementsAre(Unspecified));
    EXPECT_THAT(announced("power_supply", "change"), ElementsAre());

    compat::broadcastMessage(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_THAT(observer->pump(), ElementsAre(Display));
}

TEST(SystemMonitorTest, ObserversAreHeldWeaklyAndOnceAndMonitorsAreIndependent) {
    const auto observer = std::make_shared<Observer>();
    auto first = SystemMonitor::Create();
    const auto second = SystemMonitor::Create();
    // The only owner of this observer is gone when the statement ends, so `second` goes on with an
    // expired entry.
    second->AddDevicesChangedObserver(std::make_shared<Observer>());
    for (SystemMonitor* monitor : {first.get(), second.get(), second.get()})
        monitor->AddDevicesChangedObserver(observer);
    compat::broadcastMessage(WM_DISPLAYCHANGE, 32, 0);
    // One from each monitor, although `second` was given the observer twice.
    EXPECT_EQ(observer->pump().size(), 2U);

    // The observer removes itself during its own announcement. Both broadcasts are still queued
    // when `first` is destroyed, so nothing comes from it; `second` delivers one, and the removal
    // stops the other.
    observer->then = [&] { second->RemoveDevicesChangedObserver(observer); };
    compat::broadcastMessage(WM_DISPLAYCHANGE, 32, 0);
    compat::broadcastMessage(WM_DISPLAYCHANGE, 32, 0);
    first.reset();
    EXPECT_EQ(observer->pump().size(), 1U);
}

}  // namespace
