/*
 * Supplies random numbers and UUIDs. randomDraw asks the source set by setRandomSource, or
 * arc4random when that is null; makeUuid does not go through that source.
 */
#include <vuder/random.h>
#include <vuder/utils.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<uint32_t (*)()> randomSource{nullptr};

}  // namespace

uint32_t randomDraw() {
    const auto source = randomSource.load();
    return source ? source() : arc4random();
}

void setRandomSource(uint32_t (*source)()) {
    randomSource = source;
}

std::string makeUuid() {
    std::array<uint8_t, 16> bytes{};
    arc4random_buf(bytes.data(), bytes.size());
    bytes[6] = (bytes[6] & 0x0f) | 0x40;  // Version 4.
    bytes[8] = (bytes[8] & 0x3f) | 0x80;  // The RFC 4122 variant.
    std::string text = QRVCommonUtil::bin_to_hex_shared(bytes.data(), bytes.size());
    // The positions count the dashes already put in, so they must go in ascending order.
    for (const size_t dash : {8, 13, 18, 23}) text.insert(dash, 1, '-');
    return text;
}
