#pragma once

#include <windef.h>

using FARPROC = void (*)();

/// Looks for the name as it stands and then, for "Name.dll", for "libName.so", on the loader's search path.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
