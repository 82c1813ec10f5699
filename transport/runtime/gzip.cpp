/*
 * Packs and unpacks gzip data in memory with zlib. Both ways read the input in place; packing
 * fills a buffer that the caller has sized, while unpacking grows a vector up to kMaxInflatedSize.
 * A failure comes back as 0 or as an empty vector.
 */
#include <vuder/gzip.h>

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The added 16 makes zlib write and expect a gzip header and trailer instead of its own.
constexpr int kGzipWindowBits = MAX_WBITS + 16;
constexpr size_t kLongestArea = std::numeric_limits<uInt>::max();

z_stream streamOver(std::span<const uint8_t> input) {
    z_stream stream{};
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    return stream;
}

}  // namespace

size_t LMGZip::gzippedDataWithCompressionLevel(std::span<const uint8_t> input, std::span<uint8_t> output, float level) {
    constexpr int kMemoryLevel = 8;
    if (input.size() > kLongestArea) return 0;
    // 0.5 gives 4.5, which lround takes to level 5; whatever exceeds 1 counts as 9.
    const int zlibLevel = level < 0 ? Z_DEFAULT_COMPRESSION : static_cast<int>(std::lround(std::min(level, 1.0F) * 9));

    z_stream stream = streamOver(input);
    if (deflateInit2(&stream, zlibLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(std::min(output.size(), kLongestArea));
    // With Z_FINISH, only Z_STREAM_END means that the whole result fitted into the output.
    const size_t written = deflate(&stream, Z_FINISH) == Z_STREAM_END ? stream.total_out : 0;
    deflateEnd(&stream);
    return written;
}

std::vector<uint8_t> LMGZip::gunzippedData(std::span<const uint8_t> input) {
    constexpr size_t kFirstGuess = 4096;
    z_stream stream = streamOver(input);
    if (input.size() > kLongestArea || inflateInit2(&stream, kGzipWindowBits) != Z_OK) return {};

    // One byte beyond the bound tells input that just fits from input that does not.
    std::vector<uint8_t> output;
    int status = Z_OK;
    while (status == Z_OK && stream.total_out <= kMaxInflatedSize) {
        // The room doubles as it fills: 4096, 8192, 16384 bytes and so on.
        output.resize(std::min(std::max(kFirstGuess, 2 * stream.total_out), kMaxInflatedSize + 1));
        stream.next_out = output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
    }
    // Truncated input ends the loop with Z_BUF_ERROR and so yields nothing.
    output.resize(status == Z_STREAM_END && stream.total_out <= kMaxInflatedSize ? stream.total_out : 0);
    inflateEnd(&stream);
    return output;
}
