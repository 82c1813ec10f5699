#pragma once

// What every fuzz target has in common. Exactly one file of a program includes it, and defines `fuzz::run`.

#include <vuder/log.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "wire/media/bytes.h"

namespace fuzz {

using Input = vuder::media::ByteReader;
using vuder::media::ByteSpan;

/// Plays one input against a fresh instance of the code under test.
void run(Input input);

/// Makes a finding of a broken promise that no sanitizer would see.
inline void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

/// Bytes that follow their 16-bit length. One that is too long is cut down, so that few mutations are wasted.
inline ByteSpan takeChunk(Input& input) {
    const size_t length = input.get<uint16_t>();
    return input.take(std::min(length, Input(input).rest().size()));
}

/// Has every line formatted, since many hold outside input. A queue only logs what its task throws: that is a finding.
inline void watchLog() {
    QRVLog::setLevel(QRVLog::Verbose);
    QRVLog::setObserver([print = std::getenv("RAVOR_TEST_LOG") != nullptr](int, std::string_view line) {
        const bool thrown = line.starts_with("task threw");
        if (print || thrown) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        require(!thrown, "no task throws");
    });
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    [[maybe_unused]] static const bool watching = (fuzz::watchLog(), true);
    fuzz::run(fuzz::Input({data, size}));
    return 0;
}
