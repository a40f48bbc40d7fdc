#include "lib/archive/chunks.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ravelin {

namespace {

constexpr uint32_t adler_modulus = 65521;
// Largest run for which both 32-bit sums cannot overflow before reduction,
// even when the sums start at 65535 (the halves of any 32-bit checksum).
constexpr int32_t adler_run = 5552;

struct adler_sums {
    uint32_t s1;
    uint32_t s2;
};

void reduce_sums(adler_sums* sums)
{
    sums->s1 %= adler_modulus;
    sums->s2 %= adler_modulus;
}

// Adds run bytes (at most adler_run) to the unreduced sums, 8 at a time
// while 8 remain, then one by one.
void add_run_scalar(adler_sums* sums, const uint8_t* p, int32_t run)
{
    uint32_t s1 = sums->s1;
    uint32_t s2 = sums->s2;
    for (; run >= 8; run -= 8, p += 8) {
        s1 += p[0]; s2 += s1;
        s1 += p[1]; s2 += s1;
        s1 += p[2]; s2 += s1;
        s1 += p[3]; s2 += s1;
        s1 += p[4]; s2 += s1;
        s1 += p[5]; s2 += s1;
        s1 += p[6]; s2 += s1;
        s1 += p[7]; s2 += s1;
    }
    for (; run > 0; --run, ++p) {
        s1 += *p;
        s2 += s1;
    }
    sums->s1 = s1;
    sums->s2 = s2;
}

#if defined(__SSE2__)

constexpr int32_t vector_width = 16;
// Whole vectors in one reduction run.
constexpr int32_t vector_run = adler_run / vector_width * vector_width;

uint32_t sum_lanes(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Adds run bytes (a multiple of 16, at most vector_run) to the sums and
// reduces them. Over a run of n vectors, byte i of vector k adds to s2 the
// s1 it produces (n - k) * 16 - i times, which splits into a weight
// 16 - i inside its vector, summed by madd, and 16 for every vector after
// it, summed through the running total of earlier vectors' bytes.
void add_run_sse2(adler_sums* sums, const uint8_t* p, int32_t run)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i byte_sum = zero;      // bytes of the vectors so far
    __m128i earlier_sums = zero;  // byte_sum before each vector, added up
    __m128i weighted = zero;      // each byte times its weight in its vector
    const int32_t vectors = run / vector_width;
    for (int32_t k = 0; k < vectors; ++k, p += vector_width) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        earlier_sums = _mm_add_epi32(earlier_sums, byte_sum);
        byte_sum = _mm_add_epi32(byte_sum, _mm_sad_epu8(bytes, zero));
        __m128i low = _mm_unpacklo_epi8(bytes, zero);
        __m128i high = _mm_unpackhi_epi8(bytes, zero);
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(low, weights_low));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(high, weights_high));
    }
    // 64-bit arithmetic: the start sums times the run may pass 32 bits.
    uint64_t s1 = sums->s1;
    uint64_t s2 = sums->s2 + s1 * static_cast<uint64_t>(run) +
                  uint64_t{vector_width} * sum_lanes(earlier_sums) +
                  sum_lanes(weighted);
    s1 += sum_lanes(byte_sum);
    sums->s1 = static_cast<uint32_t>(s1 % adler_modulus);
    sums->s2 = static_cast<uint32_t>(s2 % adler_modulus);
}

#endif  // __SSE2__

}  // namespace

uint32_t adler32_accumulate(uint32_t checksum, const void* data,
                            int32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    adler_sums sums = {checksum & 0xFFFF, checksum >> 16};
    if (length <= 0)
        return checksum;
#if defined(__SSE2__)
    // Reducing at other points than every adler_run bytes gives the same
    // result: only the sums modulo 65521 matter, and none overflows.
    while (length >= vector_width) {
        int32_t run = length < vector_run ? length : vector_run;
        run -= run % vector_width;
        add_run_sse2(&sums, p, run);
        p += run;
        length -= run;
    }
#endif
    while (length > 0) {
        int32_t run = length < adler_run ? length : adler_run;
        add_run_scalar(&sums, p, run);
        reduce_sums(&sums);
        p += run;
        length -= run;
    }
    return (sums.s2 << 16) | sums.s1;
}

}  // namespace ravelin
