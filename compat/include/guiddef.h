/*
 * Defines the 128-bit identifier by which COM interfaces, classes and properties are told apart.
 */
#pragma once

#include <cstdint>
#include <type_traits>

#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    // Comparing the members covers all 16 bytes, since 4, 2, 2 and 8 leave no padding.
    bool operator==(const GUID&) const = default;
};
#endif

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}

/// Each interface states its id as the static member `kIid`.
#define __uuidof(type) (std::remove_cvref_t<type>::kIid)  // NOLINT(bugprone-reserved-identifier)
