#pragma once

#include <vuder/export.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class VUDER_API LMGZip {
public:
    /// No input inflates to more than this.
    static constexpr size_t kMaxInflatedSize = 16 * 1024 * 1024;

    /// Writes `input` in gzip framing to `output` and returns the length, or 0 when it does not fit.
    /// `level` goes from 0 (store) to 1 (smallest); a negative one is zlib's default.
    static size_t gzippedDataWithCompressionLevel(std::span<const uint8_t> input, std::span<uint8_t> output,
                                                  float level);

    /// Empty for corrupt input and for input that inflates beyond `kMaxInflatedSize`.
    static std::vector<uint8_t> gunzippedData(std::span<const uint8_t> input);
};
