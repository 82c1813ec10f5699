#pragma once

#include <windef.h>

using FARPROC = void (*)();

/// Looks for the name as it stands and then, for "Name.dll", for "libName.so", on the loader's search path.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 4;

/// Only with both flags. The handle identifies the module that holds the address, and serves nothing else.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR address, HMODULE* module);
