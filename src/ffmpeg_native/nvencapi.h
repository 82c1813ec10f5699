#pragma once

// NVIDIA's encoder interface, spoken in version 9.1 whichever headers are installed, so that older drivers answer.

#include <windows.h>  // Its GUID comes first; NVIDIA's header would declare a second.

#include <ffnvcodec/nvEncodeAPI.h>

constexpr uint32_t kNvencMajorVersion = 9;
constexpr uint32_t kNvencMinorVersion = 1;
constexpr uint32_t kNvencApiVersion = kNvencMajorVersion | kNvencMinorVersion << 24;

/// The version word of a structure in its nth revision.
constexpr uint32_t nvencStructVersion(uint32_t revision) {
    return kNvencApiVersion | revision << 16 | 0x7U << 28;
}
