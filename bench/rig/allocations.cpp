// Counts allocations by standing in front of the C library's, which also catches those of FFmpeg and `new`.

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "rig/meters.h"

namespace {

/// The luma plane of a 720p picture, which every new picture of that size brings. FFmpeg's H.264 decoder keeps a
/// bitstream buffer of a frame plus 256 KiB, which grows with the largest I-frame so far: that is not a picture.
constexpr size_t kPictureSize = 1280 * 720;

thread_local int64_t onThisThread = 0;
std::atomic<int64_t> pictureSized{0};

void count(size_t size) {
    ++onThisThread;
    if (size >= kPictureSize) ++pictureSized;
}

}  // namespace

int64_t bench::allocationsOnThisThread() {
    return onThisThread;
}

int64_t bench::pictureSizedAllocations() {
    return pictureSized;
}

#pragma GCC visibility push(default)
extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t items, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept {
    count(size);
    return __libc_malloc(size);
}

void* calloc(size_t items, size_t size) noexcept {
    count(items * size);
    return __libc_calloc(items, size);
}

void* realloc(void* block, size_t size) noexcept {
    count(size);
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    count(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    *block = memalign(alignment, size);
    return *block ? 0 : ENOMEM;
}
}
#pragma GCC visibility pop
