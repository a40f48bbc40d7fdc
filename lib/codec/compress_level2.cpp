// Level 2, format-2 blocks: the level-1 pass with a run shortcut, far
// matches up to 73724 bytes back (five agreeing bytes needed from distance
// 8191 on) and long matches of any length in one token.
#include "lib/codec/format2_tokens.h"

using namespace ravelin;
using namespace ravelin::compress_common;

namespace {

struct level2_rules {
    // probe looks for a distance-1 run first (see byte_steps).
    static constexpr bool takes_runs = true;
    static constexpr bool match_ends_late = true;  // a far one may end at n - 1
    static constexpr uint8_t format_marker = format2_marker;
    static constexpr uint32_t largest_d =
        largest_written_far_distance - 1;  // far distance 0xFFFC
    static constexpr uint32_t far_candidate_d =
        largest_format2_near_d;  // distance 8191 on
    static constexpr uint32_t far_checked_bytes = 12;  // before the limit

    // p <= n - 13: the 8-byte loads at p - 1, at p and at c < p end inside
    // the input.
    template <typename entry>
    static bool probe(entry* table, const uint8_t* in, uint32_t p, uint32_t h,
                      uint64_t steps, uint32_t& c, uint64_t& diff)
    {
        const uint64_t here = load_le64(in + p);
        if ((steps & 0xFFFFFF) == 0) {
            // Bytes p - 1 to p + 2 are equal: a distance-1 match, taken
            // without touching the table.
            c = p - 1;
            diff = load_le64(in + p - 1) ^ here;
            return true;
        }
        const size_t wide = widen_entry(table[h]);
        table[h] = entry(p);
        c = uint32_t(wide);
        diff = load_le64(in + wide) ^ here;
        const uint32_t d = p - c - 1;
        // Three agreeing bytes first: on data with few repeats this fails
        // and predicts well, and only then does the distance matter. A far
        // candidate needs two more agreeing bytes and a distance of at most
        // 73724.
        if ((diff & 0xFFFFFF) != 0)
            return false;
        if (d < far_candidate_d)
            return true;
        return (diff & 0xFFFF000000ull) == 0 && d <= largest_d;
    }

    // A match stops before position n - 3, but a far candidate compares
    // twelve bytes before that limit counts; p + 12 <= n - 1, so they lie
    // inside the input.
    static uint32_t match_limit(uint32_t n, uint32_t p, uint32_t d)
    {
        const uint32_t limit = n - match_margin;
        if (d >= far_candidate_d && p + far_checked_bytes > limit)
            return p + far_checked_bytes;
        return limit;
    }

    // A match of m bytes as one token (see emit_format2_match).
    static uint8_t* emit_match(uint8_t* op, uint32_t d, uint32_t m)
    {
        return emit_format2_match(op, d, m);
    }
};

}  // namespace

int32_t compress_level2(const void* input, int32_t length, void* output)
{
    if (length > RAVELIN_MAX_INPUT_SIZE)
        return 0;  // the block's size might not fit the result
    return compress_block<level2_rules>(input, length, output);
}
