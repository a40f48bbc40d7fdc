// Level 1: one greedy pass, one hash probe per position, matches up to 8191
// bytes back, long repeats split into 262-byte pieces.
#include "lib/codec/compress_common.h"

using namespace ravelin;
using namespace ravelin::compress_common;

namespace {

struct level1_rules {
    static constexpr bool takes_runs = false;  // no distance-1 shortcut
    // Every match stops before n - 3, so its end leaves room for a 4-byte
    // load two bytes earlier.
    static constexpr bool match_ends_late = false;
    static constexpr uint8_t format_marker = format1_marker;
    static constexpr uint32_t largest_d =
        format1_reach - 2;  // distance 8191: 8192 is never used

    // p <= n - 13: the 8-byte loads at p and at c < p end inside the input.
    template <typename entry>
    static bool probe(entry* table, const uint8_t* in, uint32_t p, uint32_t h,
                      uint64_t, uint32_t& c, uint64_t& diff)
    {
        const size_t wide = widen_entry(table[h]);
        table[h] = entry(p);
        c = uint32_t(wide);
        diff = load_le64(in + wide) ^ load_le64(in + p);
        // Three agreeing bytes, then a distance of at most 8191: on data
        // with few repeats the first test fails and predicts well.
        return (diff & 0xFFFFFF) == 0 && p - c - 1 <= largest_d;
    }

    // A match stops before position n - 3.
    static uint32_t match_limit(uint32_t n, uint32_t, uint32_t)
    {
        return n - match_margin;
    }

    static uint8_t* emit_match(uint8_t* op, uint32_t d, uint32_t m)
    {
        return emit_split_match(op, d, m);
    }
};

}  // namespace

int32_t compress_level1(const void* input, int32_t length, void* output)
{
    if (length > RAVELIN_MAX_INPUT_SIZE)
        return 0;  // the block's size might not fit the result
    return compress_block<level1_rules>(input, length, output);
}
