// Level 1: one greedy pass, one hash probe per position, matches up to 8191
// bytes back, long repeats split into 262-byte pieces.
#include "codec/compress_common.h"

using namespace compress_common;

namespace {

struct level1_rules {
    static constexpr uint8_t level_marker = 0x00;
    static constexpr uint32_t largest_d = 8190;  // distance 8192 is never used
    static constexpr uint32_t longest_token = 264;
    static constexpr uint32_t piece_length = 262;  // length extension 253

    // s <= n - 13: the 4-byte loads at s and at c < s end inside the input.
    static match_found find_match(uint32_t* table, const uint8_t* in,
                                  uint32_t n, uint32_t s)
    {
        const uint32_t word = load_le32(in + s);
        const uint32_t h = sequence_hash(word);
        const uint32_t c = table[h];
        table[h] = s;
        const uint32_t d = s - c - 1;
        // Three agreeing bytes and a distance of at most 8191, in one branch.
        const uint32_t miss =
            ((load_le32(in + c) ^ word) & 0xFFFFFF) | uint32_t(d > largest_d);
        if (miss != 0)
            return {0, 0};
        // The match stops before position n - 3.
        const uint32_t m = 3 + count_common(in + s + 3, in + c + 3,
                                            in + n - match_margin, in + n);
        return {m, d};
    }

    // A match of m bytes: 262-byte pieces while more than 264 bytes remain,
    // then one match of 3 to 264 bytes, all at the same distance.
    static uint8_t* emit_match(uint8_t* op, uint32_t d, uint32_t m)
    {
        const uint8_t high = uint8_t(d >> 8);
        const uint8_t low = uint8_t(d);
        for (; m > longest_token; m -= piece_length) {
            op[0] = uint8_t(0xE0 + high);
            op[1] = uint8_t(piece_length - 9);
            op[2] = low;
            op += 3;
        }
        if (m >= 9) {
            op[0] = uint8_t(0xE0 + high);
            op[1] = uint8_t(m - 9);
            op[2] = low;
            return op + 3;
        }
        op[0] = uint8_t(((m - 2) << 5) + high);
        op[1] = low;
        return op + 2;
    }
};

}  // namespace

int32_t compress_level1(const void* input, int32_t length, void* output)
{
    return compress_block<level1_rules>(input, length, output);
}
