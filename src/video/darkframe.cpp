/*
 * Judges whether a picture is dark by the mean of its bytes. The sum is taken 16 bytes a step
 * where the processor has SSE2 and byte by byte elsewhere, with the same result.
 */
#include "video/darkframe.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <numeric>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_IX86)
#define RAVOR_X86
#include <emmintrin.h>
#endif

bool isDarkFrame(const uint8_t* bytes, int size) {
    constexpr uint64_t kBrightestDarkMean = 32;
    if (!bytes || size <= 0) return false;
    const uint64_t sum = cpuHasSse2() ? sumBytesSse2(bytes, size) : sumBytes(bytes, size);
    // Whole-number division drops the fraction, so a mean of 32.9 still counts as dark.
    return sum / static_cast<uint64_t>(size) <= kBrightestDarkMean;
}

uint64_t sumBytes(const uint8_t* bytes, int size) {
    return std::accumulate(bytes, bytes + size, uint64_t{0});
}

#ifdef RAVOR_X86

bool cpuHasSse2() {
    // FFmpeg keeps the answer of CPUID, which costs microseconds in a virtual machine.
    return (av_get_cpu_flags() & (AV_CPU_FLAG_SSE2 | AV_CPU_FLAG_SSE2SLOW)) != 0;
}

uint64_t sumBytesSse2(const uint8_t* bytes, int size) {
    constexpr int kStep = sizeof(__m128i);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    // Each step adds two 64-bit partial sums of 8 bytes, so no lane can overflow; the last 0 to 15
    // bytes are left to `sumBytes`.
    for (; size >= kStep; bytes += kStep, size -= kStep)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), zero));

    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1] + sumBytes(bytes, size);
}

#else

bool cpuHasSse2() {
    return false;
}

uint64_t sumBytesSse2(const uint8_t* bytes, int size) {
    return sumBytes(bytes, size);
}

#endif
