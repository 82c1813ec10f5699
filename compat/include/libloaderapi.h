#pragma once

#include <windef.h>

using FARPROC = void (*)();

// Exported, since this is a host's way to Direct3D.
#pragma GCC visibility push(default)

/// d3d11.dll, d3d9.dll and dxva2.dll are built in. Any other is looked for as it stands and then, for "Name.dll", as
/// "libName.so", on the loader's search path.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
/// Finds only the built-in libraries, while they are loaded.
HMODULE GetModuleHandleW(LPCWSTR name);

#pragma GCC visibility pop

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 4;

/// Only with both flags. The handle identifies the module that holds the address, and serves nothing else.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR address, HMODULE* module);
