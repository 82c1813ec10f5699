/*
 * Declares the events and data blocks that come with `WM_DEVICECHANGE`.
 */
#pragma once

#include <windows.h>

constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;

// The block below starts with the same three fields, so test `dbch_devicetype` before casting to
// it.
struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];  ///< In a broadcast it runs on to its terminator.
};
