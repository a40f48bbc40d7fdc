// Level 2: the level-1 pass with a run shortcut, far matches up to 73724
// bytes back (five agreeing bytes needed from distance 8191 on) and long
// matches of any length in one token.
#include "codec/compress_common.h"

using namespace compress_common;

namespace {

// floor(x / 255) bytes of 255, then x mod 255.
inline uint8_t* emit_length_extension(uint8_t* op, uint32_t x)
{
    const uint32_t full = x / 255;
    memset(op, 255, full);
    op[full] = uint8_t(x - full * 255);
    return op + full + 1;
}

struct level2_rules {
    static constexpr uint8_t level_marker = 0x20;
    static constexpr uint32_t largest_d = 73723;  // far distance 0xFFFC
    static constexpr uint32_t largest_near_d = 8190;
    static constexpr uint32_t far_candidate_d = 8190;  // distance 8191 on
    static constexpr uint32_t far_base_d = 8191;       // F = d - 8191
    static constexpr uint32_t far_checked_bytes = 12;  // before the limit

    // s <= n - 13: the 8-byte load at s - 1 ends at s + 6 <= n - 7, and the
    // one at c < s ends before it.
    static match_found find_match(uint32_t* table, const uint8_t* in,
                                  uint32_t n, uint32_t s)
    {
        const uint64_t here = load_le64(in + s - 1);
        const uint32_t run = uint32_t(here);
        if (((run ^ (run >> 8)) & 0xFFFFFF) == 0) {
            // Bytes s - 1 to s + 2 are equal: a distance-1 match, taken
            // without hashing or touching the table.
            const uint32_t m = 3 + count_common(in + s + 3, in + s + 2,
                                                in + n - match_margin, in + n);
            return {m, 0};
        }
        const uint64_t next = here >> 8;  // bytes s to s + 6
        const uint32_t h = sequence_hash(uint32_t(next));
        const uint32_t c = table[h];
        table[h] = s;
        const uint32_t d = s - c - 1;
        // Three agreeing bytes, five for a far candidate, and a distance of
        // at most 73724, in one branch.
        const bool far = d >= far_candidate_d;
        const uint64_t mask = far ? 0xFFFFFFFFFFull : 0xFFFFFFull;
        const uint64_t miss =
            ((load_le64(in + c) ^ next) & mask) | uint64_t(d > largest_d);
        if (miss != 0)
            return {0, 0};
        // A far candidate compares twelve bytes before the match limit
        // counts; s + 12 <= n - 1, so they lie inside the input.
        uint32_t limit = n - match_margin;
        if (far && s + far_checked_bytes > limit)
            limit = s + far_checked_bytes;
        const uint32_t m = 3 + count_common(in + s + 3, in + c + 3,
                                            in + limit, in + n);
        return {m, d};
    }

    // A match of m bytes as one token: near up to d = 8190, otherwise with
    // the far escape (low five bits 31, distance byte 255) and the far
    // distance high byte first.
    static uint8_t* emit_match(uint8_t* op, uint32_t d, uint32_t m)
    {
        const uint32_t L = m - 2;
        if (d <= largest_near_d) {
            const uint8_t high = uint8_t(d >> 8);
            if (L <= 6) {
                op[0] = uint8_t((L << 5) + high);
                op[1] = uint8_t(d);
                return op + 2;
            }
            op[0] = uint8_t(0xE0 + high);
            op = emit_length_extension(op + 1, L - 7);
            *op = uint8_t(d);
            return op + 1;
        }
        const uint32_t F = d - far_base_d;
        if (L <= 6) {
            *op++ = uint8_t((L << 5) + 31);
        } else {
            *op++ = 0xFF;
            op = emit_length_extension(op, L - 7);
        }
        op[0] = 255;
        op[1] = uint8_t(F >> 8);
        op[2] = uint8_t(F);
        return op + 3;
    }
};

}  // namespace

int32_t compress_level2(const void* input, int32_t length, void* output)
{
    return compress_block<level2_rules>(input, length, output);
}
