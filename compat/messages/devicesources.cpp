#include "messages/devicesources.h"

#include <dbt.h>
#include <ksmedia.h>
#include <libudev.h>
#include <ntddvdeo.h>

#include <cerrno>
#include <mutex>

#include "audio/sounddevicewatch.h"
#include "messages/broadcast.h"
#include "system/stoppablethread.h"

namespace compat {
namespace {

void announceNodeChange() {
    broadcastMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

/// Announces the endpoints of `list` that `other` lacks.
void announceExtra(const EndpointList& list, const EndpointList& other, bool arrived) {
    for (const Endpoint& endpoint : list.endpoints) {
        if (other.withId(endpoint.id)) continue;
        broadcastDeviceInterface(KSCATEGORY_AUDIO, endpoint.id, arrived);
        announceNodeChange();
    }
}

void announceSoundDevices(const SoundDevices& before, const SoundDevices& after) {
    for (const EDataFlow flow : {eRender, eCapture}) {
        announceExtra(before.of(flow), after.of(flow), false);
        announceExtra(after.of(flow), before.of(flow), true);
    }
}

struct UdevDeleter {
    void operator()(udev* library) const { udev_unref(library); }
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

/// Stays silent on a system without udev.
class UdevWatch {
public:
    UdevWatch() : monitor_(listen(library_.get())), thread_([this](const StopSignal& stop) { run(stop); }) {}

private:
    static UdevPtr<udev_monitor> listen(udev* library) {
        UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(library, "udev"));
        return monitor && udev_monitor_enable_receiving(monitor.get()) >= 0 ? std::move(monitor) : nullptr;
    }

    void run(const StopSignal& stop) {
        if (!monitor_) return;
        pollfd sources[] = {{stop.descriptor(), POLLIN, 0}, {udev_monitor_get_fd(monitor_.get()), POLLIN, 0}};
        while (!stop.raised() && (poll(sources, std::size(sources), -1) >= 0 || errno == EINTR)) {
            while (const UdevPtr<udev_device> device{udev_monitor_receive_device(monitor_.get())}) announce(*device);
        }
    }

    static void announce(udev_device& device) {
        const char* subsystem = udev_device_get_subsystem(&device);
        const char* action = udev_device_get_action(&device);
        if (subsystem && action) announceUdevEvent(subsystem, action, udev_device_get_syspath(&device));
    }

    const UdevPtr<udev> library_{udev_new()};
    const UdevPtr<udev_monitor> monitor_;
    StoppableThread thread_;
};

struct Watchers {
    SoundDeviceWatch sound{announceSoundDevices};
    UdevWatch nodes;
};

}  // namespace

std::shared_ptr<void> watchDevices() {
    struct Shared {
        std::mutex mutex;
        std::weak_ptr<Watchers> watchers;
    };
    static auto* shared = new Shared;

    std::lock_guard lock(shared->mutex);
    auto watchers = shared->watchers.lock();
    if (!watchers) shared->watchers = watchers = std::make_shared<Watchers>();
    return watchers;
}

void announceUdevEvent(std::string_view subsystem, std::string_view action, const std::string& name) {
    // Plugging a monitor in or out only changes its graphics card, and udev does not say which of the two it was.
    const bool monitorChanged = subsystem == "drm" && action == "change";
    if (!monitorChanged && action != "add" && action != "remove") return;

    // Sound cards are announced by the sound server, when they can be opened.
    if (monitorChanged) broadcastDeviceInterface(GUID_DEVINTERFACE_MONITOR, name, true);
    if (subsystem == "video4linux") broadcastDeviceInterface(KSCATEGORY_VIDEO, name, action == "add");
    announceNodeChange();
}

}  // namespace compat
