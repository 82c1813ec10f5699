/*
 * Turns Windows' display and device broadcasts into notifications for the monitor's observers. The
 * constructor creates a hidden window, stores the monitor's pointer in it and subscribes to the
 * device categories; the window procedure reads the pointer back and passes the message to the
 * monitor, which works out the device type. Windows delivers these messages on the thread that
 * created the window, so that thread must run a message loop. The monitor has to be destroyed
 * there too, because `DestroyWindow` works only on the window's own thread.
 */
#include <ravor/platform/windows/deviceutil/systemmonitor.h>
#include <vuder/log.h>
#include <windows.h>

// These need <windows.h> before them.
#include <dbt.h>
#include <ksmedia.h>

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "utils/widetext.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"SystemMonitorWin";

// The monitors' device interface class, GUID_DEVINTERFACE_MONITOR, which not every toolchain's ntddvdeo.h declares. A
// constant of our own is the same value on every build, so the one that the Linux build checks is the one Windows uses.
constexpr GUID kMonitorInterface{0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

struct DeviceCategoryToType {
    GUID category;
    SystemMonitor::DeviceType type;
};

// Used in both directions: `Register` subscribes to each category, and `OnDeviceChange` finds the
// type for the category that a broadcast names.
const std::array<DeviceCategoryToType, 3> kDeviceCategories{{
    {KSCATEGORY_AUDIO, SystemMonitor::Audio},
    {KSCATEGORY_VIDEO, SystemMonitor::Video},
    {kMonitorInterface, SystemMonitor::Display},
}};

HMODULE GetModuleFromWndProc(WNDPROC procedure) {
    HMODULE module = nullptr;
    // Finds the module by an address inside it, so the class belongs to the library that holds the
    // procedure even when that is not the executable. The reference count stays as it is, so the
    // handle must not be freed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(procedure), &module))
        QRV_ERROR("GetModuleHandleExA failed");
    return module;
}

WNDCLASSEXW InitializeWindowClass(LPCWSTR name, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = name;
    windowClass.hInstance = GetModuleFromWndProc(procedure);
    if (!windowClass.hInstance) QRV_ERROR("GetModuleFromWndProc failed");
    return windowClass;
}

/// Hears the system's broadcasts through a hidden window, which must be a top-level one to get them.
class SystemMonitorWin final : public SystemMonitor {
public:
    SystemMonitorWin();
    ~SystemMonitorWin() override;

private:
    /// One registration for each of `kDeviceCategories`.
    class DeviceNotifications {
    public:
        void Register(HWND window);

    private:
        struct Unregister {
            void operator()(HDEVNOTIFY handle) const { UnregisterDeviceNotification(handle); }
        };
        // A failed registration is kept as a null entry, for which `unique_ptr` does not call the
        // deleter, and the remaining categories are still tried.
        std::vector<std::unique_ptr<void, Unregister>> handles_;
    };

    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnDispalyChange(WPARAM bitsPerPixel, LPARAM size);
    void OnDeviceChange(WPARAM event, LPARAM broadcast);
    void announce(WPARAM event, DeviceType type);

    HMODULE module_ = nullptr;
    HWND window_ = nullptr;
    DeviceNotifications notifications_;
};

void SystemMonitorWin::DeviceNotifications::Register(HWND window) {
    for (const DeviceCategoryToType& row : kDeviceCategories) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{sizeof filter, DBT_DEVTYP_DEVICEINTERFACE, 0, row.category};
        if (!handles_.emplace_back(RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)))
            QRV_ERROR("RegisterDeviceNotification failed");
    }
}

SystemMonitorWin::SystemMonitorWin() {
    const WNDCLASSEXW windowClass = InitializeWindowClass(kWindowClassName, WndProc);
    module_ = windowClass.hInstance;
    // Another monitor may have registered it already, which serves as well.
    if (!RegisterClassExW(&windowClass)) QRV_ERROR("RegisterClassEx failed");

    // Without `WS_VISIBLE` the window stays hidden, and the null parent makes it top-level. A
    // message-only window would miss the broadcasts.
    window_ = CreateWindowExW(0, kWindowClassName, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, module_,
                              nullptr);
    // Messages sent during creation arrive before this and find a null pointer, so `WndProc`
    // leaves them to the default procedure.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    notifications_.Register(window_);
}

SystemMonitorWin::~SystemMonitorWin() {
    if (!window_) return;
    // Cleared first, because `DestroyWindow` sends messages to `WndProc` before it returns, and
    // they must not reach a monitor that is being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    // Windows refuses this while another monitor's window still uses the class, so the class goes
    // with the last of them.
    UnregisterClassW(kWindowClassName, module_);
}

LRESULT SystemMonitorWin::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* monitor = std::bit_cast<SystemMonitorWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (monitor && message == WM_DISPLAYCHANGE)
        monitor->OnDispalyChange(wParam, lParam);
    else if (monitor && message == WM_DEVICECHANGE)
        monitor->OnDeviceChange(wParam, lParam);
    else
        return DefWindowProcW(window, message, wParam, lParam);
    return TRUE;
}

void SystemMonitorWin::OnDispalyChange(WPARAM bitsPerPixel, LPARAM size) {
    // The size arrives packed, width in the low word and height in the high one: 0x04380780 is
    // 1920 by 1080.
    QRV_TRACE("bpp: %d, width: %d, height: %d", static_cast<int>(bitsPerPixel), LOWORD(size), HIWORD(size));
    ProcessDevicesChanged(Display);
}

void SystemMonitorWin::OnDeviceChange(WPARAM event, LPARAM broadcast) {
    // This event carries no device data, so it is handled before `broadcast` is looked at, and its
    // type stays unspecified.
    if (event == DBT_DEVNODES_CHANGED) return announce(event, Unspecified);
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;

    const auto* header = std::bit_cast<const DEV_BROADCAST_HDR*>(broadcast);
    // Each kind of broadcast begins with this header. Only once it names a device interface may
    // the same pointer be read as the larger structure.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const auto* device = std::bit_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast);
    QRV_TRACE("event type: %d, device name: %s", static_cast<int>(event), narrowText(device->dbcc_name).c_str());

    const auto row = std::ranges::find(kDeviceCategories, device->dbcc_classguid, &DeviceCategoryToType::category);
    // A category that is not in the table is dropped without a notification.
    if (row != kDeviceCategories.end()) announce(event, row->type);
}

void SystemMonitorWin::announce(WPARAM event, DeviceType type) {
    QRV_TRACE("event type: %d, device type: %d", static_cast<int>(event), type);
    ProcessDevicesChanged(type);
}

}  // namespace

std::unique_ptr<SystemMonitor> SystemMonitor::Create() {
    return std::make_unique<SystemMonitorWin>();
}
