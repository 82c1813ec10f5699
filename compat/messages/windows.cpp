#include <dbt.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <string>

#include "messages/broadcast.h"
#include "messages/devicesources.h"
#include "messages/messagequeue.h"
#include "system/text.h"

/// What a window handle points at.
struct HWND__ {  // NOLINT(bugprone-reserved-identifier)
    std::wstring className;
    WNDPROC procedure;
    std::shared_ptr<compat::MessageQueue> queue;
    std::atomic<LONG_PTR> userData{0};
};

namespace {

struct OpenWindow {
    std::shared_ptr<HWND__> window;
    std::shared_ptr<void> deviceWatch;
};

struct Registration {
    HWND window;
    GUID interfaceClass;
};

struct Desktop {
    std::mutex mutex;
    std::map<std::wstring, WNDPROC> classes;
    std::map<HWND, OpenWindow> windows;
    std::list<Registration> registrations;
};

Desktop& desktop() {
    static auto* instance = new Desktop;
    return *instance;
}

/// `payload` keeps alive what `lParam` points at.
void send(const std::shared_ptr<HWND__>& window, UINT message, WPARAM wParam, LPARAM lParam,
          std::shared_ptr<void> payload = nullptr) {
    window->queue->send([weak = std::weak_ptr(window), message, wParam, lParam, payload = std::move(payload)] {
        if (const auto alive = weak.lock()) alive->procedure(alive.get(), message, wParam, lParam);
    });
}

std::shared_ptr<void> describeInterface(REFGUID interfaceClass, const std::string& name) {
    const std::wstring wide = compat::toWide(name);
    const size_t nameBytes = wide.size() * sizeof(WCHAR);
    const DEV_BROADCAST_DEVICEINTERFACE_W header{static_cast<DWORD>(sizeof header + nameBytes),
                                                 DBT_DEVTYP_DEVICEINTERFACE, 0, interfaceClass};
    const std::shared_ptr<char[]> bytes(new char[header.dbcc_size]());
    std::memcpy(bytes.get(), &header, sizeof header);
    std::memcpy(bytes.get() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name), wide.data(), nameBytes);
    return bytes;
}

}  // namespace

void compat::broadcastMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(desktop().mutex);
    for (const auto& [handle, open] : desktop().windows) send(open.window, message, wParam, lParam);
}

void compat::broadcastDeviceInterface(REFGUID interfaceClass, const std::string& name, bool arrived) {
    const auto payload = describeInterface(interfaceClass, name);
    std::lock_guard lock(desktop().mutex);
    for (const Registration& registration : desktop().registrations) {
        const auto open = desktop().windows.find(registration.window);
        if (registration.interfaceClass != interfaceClass || open == desktop().windows.end()) continue;
        send(open->second.window, WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
             reinterpret_cast<LPARAM>(payload.get()), payload);
    }
}

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    std::lock_guard lock(desktop().mutex);
    return desktop().classes.emplace(windowClass->lpszClassName, windowClass->lpfnWndProc).second ? 1 : 0;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE /*module*/) {
    std::lock_guard lock(desktop().mutex);
    const auto isOfClass = [&](const auto& entry) { return entry.first->className == className; };
    return std::ranges::none_of(desktop().windows, isOfClass) && desktop().classes.erase(className) > 0;
}

HWND CreateWindowExW(DWORD /*extendedStyle*/, LPCWSTR className, LPCWSTR /*title*/, DWORD /*style*/, int /*x*/,
                     int /*y*/, int /*width*/, int /*height*/, HWND /*parent*/, void* /*menu*/, HINSTANCE /*module*/,
                     void* /*creationData*/) {
    // The watchers take the desktop's lock, so they are started, and stopped, outside it.
    auto deviceWatch = compat::watchDevices();
    std::lock_guard lock(desktop().mutex);
    const auto windowClass = desktop().classes.find(className);
    if (windowClass == desktop().classes.end()) return nullptr;

    const std::shared_ptr<HWND__> window(
        new HWND__{className, windowClass->second, compat::MessageQueue::ofThisThread()});
    desktop().windows[window.get()] = {window, std::move(deviceWatch)};
    return window.get();
}

BOOL DestroyWindow(HWND window) {
    std::unique_lock lock(desktop().mutex);
    const auto removed = desktop().windows.extract(window);
    lock.unlock();
    return !removed.empty();
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    return window && index == GWLP_USERDATA ? window->userData.exchange(value) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    return window && index == GWLP_USERDATA ? window->userData.load() : 0;
}

LRESULT DefWindowProcW(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return 0;
}

LRESULT DispatchMessageW(const MSG* message) {
    const auto [window, id, wParam, lParam] = *message;
    return window ? window->procedure(window, id, wParam, lParam) : 0;
}

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE window, void* filter, DWORD /*flags*/) {
    const auto* wanted = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    std::lock_guard lock(desktop().mutex);
    if (!desktop().windows.contains(static_cast<HWND>(window)) || !wanted ||
        wanted->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    return &desktop().registrations.emplace_back(Registration{static_cast<HWND>(window), wanted->dbcc_classguid});
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY registration) {
    std::lock_guard lock(desktop().mutex);
    return desktop().registrations.remove_if([&](const Registration& entry) { return &entry == registration; }) > 0;
}
