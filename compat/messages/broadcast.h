#pragma once

// Any thread may broadcast; each window hears of it when its own thread next pumps.

#include <windows.h>

#include <string>

namespace compat {

/// To every window.
void broadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);

/// To the windows that have registered for the class.
void broadcastDeviceInterface(REFGUID interfaceClass, const std::string& name, bool arrived);

}  // namespace compat
