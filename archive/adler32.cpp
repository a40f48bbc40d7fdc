/*
 * Folds bytes into a running Adler-32 checksum, whose low half is s1 and high half s2. Passing
 * each result back in as checksum lets data arrive in pieces.
 */
#include "archive/archive.h"

#include <cstddef>

namespace {

constexpr uint32_t adler_modulus = 65521;
// Largest run for which both 32-bit sums cannot overflow before reduction.
constexpr int32_t adler_run = 5552;

}  // namespace

uint32_t adler32_accumulate(uint32_t checksum, const void* data,
                            int32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t s1 = checksum & 0xFFFF;
    uint32_t s2 = checksum >> 16;
    while (length > 0) {
        int32_t run = length < adler_run ? length : adler_run;
        length -= run;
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
        // Reducing here keeps the next run within the limit above. From checksum 1, the bytes 1
        // and 2 give s1 = 4 and s2 = 6, so 0x00060004.
        s1 %= adler_modulus;
        s2 %= adler_modulus;
    }
    return (s2 << 16) | s1;
}
