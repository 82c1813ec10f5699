#pragma once

// Windows that are never shown and only hear of device changes. A host that uses `SystemMonitor` pumps them with the
// exported functions at the end, on the thread that created it.

#include <windef.h>

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using HDEVNOTIFY = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_DEVICECHANGE = 0x0219;

constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int GWLP_USERDATA = -21;
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr WORD LOWORD(LPARAM value) {
    return static_cast<WORD>(value);
}

constexpr WORD HIWORD(LPARAM value) {
    return static_cast<WORD>(value >> 16);
}

struct WNDCLASSEXW {
    UINT cbSize;
    WNDPROC lpfnWndProc;
    HINSTANCE hInstance;
    LPCWSTR lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

/// 0 when the name is taken.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
/// Fails while the class has a window.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE module);

HWND CreateWindowExW(DWORD extendedStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE module, void* creationData);
BOOL DestroyWindow(HWND window);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// There is no shell here, and the emulated Direct3D needs no window.
inline HWND GetShellWindow() {
    return nullptr;
}

/// `filter` is a `DEV_BROADCAST_DEVICEINTERFACE_W`.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE window, void* filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY registration);

#pragma GCC visibility push(default)

/// Device changes are sent, not posted: as on Windows, these two call the window procedures themselves. The only
/// message that they return here is `WM_QUIT`, and their filters are ignored.
BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove);
/// Waits, and is false for `WM_QUIT`.
BOOL GetMessageW(MSG* message, HWND window, UINT first, UINT last);
LRESULT DispatchMessageW(const MSG* message);
/// Ends the calling thread's `GetMessageW`.
void PostQuitMessage(int exitCode);

#pragma GCC visibility pop
