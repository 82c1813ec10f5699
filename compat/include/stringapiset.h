#pragma once

#include <windef.h>

// The system code page is UTF-8 here, so both mean the same.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

/// A length of -1 takes the text with its terminator. A capacity of 0 asks for the length needed; one that is too small
/// gives 0. What cannot be converted becomes U+FFFD.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR output, int capacity,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR output, int capacity);
