#pragma once

// The formats of decoder surfaces.

#include <d3d9.h>
#include <dxgi.h>
#include <ravor/video/lmpixelformatex.h>

#include <algorithm>
#include <span>

namespace dxva {

constexpr uint32_t kNV12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr uint32_t kYV12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr uint32_t kIMC3 = MAKEFOURCC('I', 'M', 'C', '3');
constexpr uint32_t kP010 = MAKEFOURCC('P', '0', '1', '0');
constexpr uint32_t kP016 = MAKEFOURCC('P', '0', '1', '6');

struct FourccInfo {
    const char* name;
    uint32_t fourcc;
    LMPixelFormatEx::PixelFormat format;
    /// Unknown for what Direct3D 11 does not decode into.
    DXGI_FORMAT dxgi;
    /// The bit depths of the streams that fit it.
    int minDepth;
    int maxDepth;
};

/// In order of preference. FFmpeg has no counterpart of P016's format, so such pictures cannot be copied.
inline constexpr FourccInfo fourcc_table[] = {
    {"NV12", kNV12, LMPixelFormatEx::PixelFormat::NV12, DXGI_FORMAT_NV12, 8, 8},
    {"YV12", kYV12, LMPixelFormatEx::PixelFormat::YUV420P, DXGI_FORMAT_UNKNOWN, 8, 8},
    {"IMC3", kIMC3, LMPixelFormatEx::PixelFormat::YUV420P, DXGI_FORMAT_UNKNOWN, 8, 8},
    {"P010", kP010, LMPixelFormatEx::PixelFormat::YUV420P10LE, DXGI_FORMAT_P010, 9, 10},
    {"P016", kP016, LMPixelFormatEx::PixelFormat{44}, DXGI_FORMAT_P016, 9, 16},
};

/// Null, and for the three below "none", "unknown" or 0, for what is not in the table.
constexpr const FourccInfo* findFourcc(uint32_t fourcc) {
    const auto* row = std::ranges::find(fourcc_table, fourcc, &FourccInfo::fourcc);
    return row == std::end(fourcc_table) ? nullptr : row;
}

constexpr LMPixelFormatEx::PixelFormat pixelFormatOfFourcc(uint32_t fourcc) {
    const FourccInfo* row = findFourcc(fourcc);
    return row ? row->format : LMPixelFormatEx::PixelFormat::None;
}

constexpr DXGI_FORMAT dxgiFormatOf(uint32_t fourcc) {
    const FourccInfo* row = findFourcc(fourcc);
    return row ? row->dxgi : DXGI_FORMAT_UNKNOWN;
}

constexpr uint32_t fourccOf(DXGI_FORMAT format) {
    const auto* row = std::ranges::find(fourcc_table, format, &FourccInfo::dxgi);
    return format == DXGI_FORMAT_UNKNOWN || row == std::end(fourcc_table) ? 0 : row->fourcc;
}

}  // namespace dxva
