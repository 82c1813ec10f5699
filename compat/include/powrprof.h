#pragma once

// Power schemes. On Linux they exist only inside this process, and what the active one asks for is held on the system
// bus: High performance as a hold on the performance profile, a lid that does nothing as an inhibitor of logind's.
// Both end with the process. Without the bus or those services nothing happens and nothing fails.

#include <guiddef.h>
#include <windef.h>

using HKEY = struct HKEY__*;

/// The Balanced scheme, which is active at first and leaves the system as the user has set it.
inline constexpr GUID GUID_TYPICAL_POWER_SAVINGS{
    0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}};
/// The High performance scheme.
inline constexpr GUID GUID_MIN_POWER_SAVINGS{
    0x8c5e7fda, 0xe8bf, 0x4a96, {0x9a, 0x85, 0xa6, 0xe2, 0x3a, 0x8c, 0x63, 0x5c}};

inline constexpr GUID GUID_PROCESSOR_SETTINGS_SUBGROUP{
    0x54533251, 0x82be, 0x4824, {0x96, 0xc1, 0x47, 0xb6, 0x0b, 0x74, 0x0d, 0x00}};
inline constexpr GUID GUID_PROCESSOR_THROTTLE_MINIMUM{
    0x893dee8e, 0x2bef, 0x41e0, {0x89, 0xc6, 0xb5, 0x5d, 0x09, 0x29, 0x96, 0x4c}};
inline constexpr GUID GUID_PROCESSOR_THROTTLE_MAXIMUM{
    0xbc5038f7, 0x23e0, 0x4960, {0x96, 0xda, 0x33, 0xab, 0xaf, 0x59, 0x35, 0xec}};
inline constexpr GUID GUID_SYSTEM_BUTTON_SUBGROUP{
    0x4f971e89, 0xeebd, 0x4455, {0xa8, 0xde, 0x9e, 0x59, 0x04, 0x0e, 0x73, 0x47}};
inline constexpr GUID GUID_LIDCLOSE_ACTION{
    0x5ca83367, 0x6e45, 0x459f, {0xa2, 0x7b, 0x47, 0x6b, 0x1d, 0x01, 0xc9, 0x36}};

/// The result is freed with `LocalFree`.
DWORD PowerGetActiveScheme(HKEY root, GUID** scheme);
DWORD PowerSetActiveScheme(HKEY root, const GUID* scheme);

DWORD PowerReadACValue(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, ULONG* type,
                       BYTE* buffer, DWORD* size);
DWORD PowerReadDCValue(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, ULONG* type,
                       BYTE* buffer, DWORD* size);
DWORD PowerWriteACValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, DWORD value);
DWORD PowerWriteDCValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, DWORD value);
