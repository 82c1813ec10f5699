/*
 * Defines the basic Windows types on top of the standard fixed-width ones. `LONG` and `DWORD`
 * avoid C++'s `long`, which has 64 bits on 64-bit Linux. The calling-convention macros expand to
 * nothing.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE

// Windows keeps these at 32 bits on every architecture.
using BOOL = int32_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using HRESULT = int32_t;

using BYTE = uint8_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using SIZE_T = size_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;

using WCHAR = wchar_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;

using HANDLE = void*;
using HMODULE = struct HINSTANCE__*;
using HINSTANCE = HMODULE;
using HWND = struct HWND__*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Width is `right` minus `left`, so the right and bottom edges are exclusive.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
