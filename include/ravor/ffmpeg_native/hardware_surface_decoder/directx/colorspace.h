#pragma once

#include <cstdint>

/// The YCbCr matrix of a video processor's input. Every other value counts as BT.709.
enum ColorSpace : int32_t { ColorSpaceBT601 = 3, ColorSpaceBT709 = 4 };

/// The range of a video processor's input samples. Every other value counts as the studio range.
enum ColorRange : int32_t {
    ColorRangeStudio = 1,  ///< 16 to 235.
    ColorRangeFull = 2,    ///< 0 to 255.
};
