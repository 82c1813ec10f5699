#pragma once

#include <windows.h>

#include <string>

/// A wide text in the given code page; empty for null.
inline std::string narrowText(const wchar_t* text, UINT codePage = CP_UTF8) {
    const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();
    return result;
}
