// How the process's heap treats pictures.
//
// Windows' heap gives large blocks mappings of their own, which go back to the system when they are freed. glibc does
// the same above 128 KiB at first, but once such a block is freed it raises that threshold to the block's size and
// keeps later ones in its per-thread arenas. A call's pictures then stay behind in whichever arenas their threads
// used, fragmented, and every video call leaves the process larger than it found it. A fixed threshold keeps every
// picture of 320x240 and more in a mapping of its own, as on Windows.

#include <malloc.h>

#include <cstdlib>

namespace {

constexpr int kOwnMappingFromBytes = 256 * 1024;

bool keepLargeBlocksMapped() {
    // A host that tunes this itself keeps its choice.
    if (std::getenv("MALLOC_MMAP_THRESHOLD_")) return false;
    return mallopt(M_MMAP_THRESHOLD, kOwnMappingFromBytes) == 1;
}

[[maybe_unused]] const bool kLargeBlocksMapped = keepLargeBlocksMapped();

}  // namespace
