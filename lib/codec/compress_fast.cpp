// The fast levels: format-2 blocks from a greedy parse that, like the fixed
// parse of levels 1 and 2, looks up one earlier position per hash, but
// skips ahead when it finds nothing. Fast level N (1 to 9) probes the two
// positions after a match, then steps N positions between probes; after 32
// probes without a match the step grows by one, after 64 by two, and so
// on, until a match sets it back: on data that does not repeat it reads a
// fraction of the positions, and the larger N the smaller that fraction.
// A match found is extended backwards over the literals before it, as the
// skipped positions may hide its start.
//
// The blocks use the whole reach of the format-2 grammar: near matches of
// 3 bytes and more at distances 1 to 8191, far ones of 5 bytes and more at
// 8192 to 73724 (a shorter far match would cost as many bytes as its
// literals), each one token however long. They keep the rules of the
// level-2 compressor that a reader could rely on: the first run holds input
// bytes 0 and 1, no match starts at or past n - 12 or covers the last three
// input bytes, and runs are closed at 32 bytes. Every match token is
// shorter than its bytes, so the block is at most n + ceil(n / 32) bytes
// and the output room is that of the other levels.
#include "lib/codec/compress_fast.h"
#include "lib/codec/format2_tokens.h"

using namespace ravelin;
using namespace ravelin::compress_common;

namespace {

constexpr uint32_t largest_d =
    largest_written_far_distance - 1;  // far distance 0xFFFC, as level 2
constexpr uint32_t skip_trigger = 5;   // the step grows every 32 misses
constexpr uint32_t first_literals = 2;  // the first run holds bytes 0 and 1

// The 13-bit hash of the four bytes of word: a multiply spreads them over
// the high bits, which are kept.
inline uint32_t four_byte_hash(uint32_t word)
{
    return (word * 2654435761u) >> (32 - 13);
}

// The greedy skipping pass over n >= 4 bytes, with table entries of type
// entry; starting step `step` (1 to 9). Bounds as in compress_common.h: a
// position is probed only below n - 12, so its 8-byte loads and those that
// extend a match end inside the input; a match ends at most at n - 3.
// With 16-bit entries (n <= 65536) every candidate lies within reach: its
// distance is below 65536.
template <typename entry>
int32_t compress_skipping(const uint8_t* in, uint32_t n, uint8_t* out,
                          uint32_t step)
{
    constexpr bool check_reach = sizeof(entry) > 2;
    entry table[hash_entries];
    memset(table, 0, sizeof table);  // every entry starts at position 0

    uint8_t* op = out;
    uint32_t anchor = 0;  // first literal not yet written
    uint32_t s = first_literals;
    const uint32_t scan_limit = n > scan_margin ? n - scan_margin : 0;
    const uint32_t match_limit = n - match_margin;
    const uint32_t first_attempts = step << skip_trigger;
    while (s < scan_limit) {
        // Probe until a candidate agrees in four bytes within reach, and
        // in five when it is far: the position after a match and the two
        // after it, then steps of `step` and up.
        uint32_t attempts = first_attempts;
        uint32_t advance = 1;
        uint32_t next_advance = 1;
        uint32_t c;
        uint64_t diff;
        for (;;) {
            const uint64_t here = load_le64(in + s);
            const uint32_t h = four_byte_hash(uint32_t(here));
            c = uint32_t(widen_entry(table[h]));
            table[h] = entry(s);
            diff = load_le64(in + c) ^ here;
            // The reach joined to the byte test in one branch: a candidate
            // out of reach is as common as one whose bytes differ. A far
            // one must agree in a fifth byte too.
            const bool within = !check_reach || s - c - 1 <= largest_d;
            if (RAVELIN_UNLIKELY(within & (uint32_t(diff) == 0))) {
                if (s - c - 1 <= largest_format2_near_d ||
                    (diff & 0xFF00000000ull) == 0)
                    break;
            }
            s += advance;
            advance = next_advance;
            next_advance = attempts++ >> skip_trigger;
            if (RAVELIN_UNLIKELY(s >= scan_limit))
                goto tail;
        }
        {
            // Forward from the agreeing bytes: within the eight compared
            // (s + 8 <= n - 5, before the match limit), or on from them up
            // to the limit; then backwards over the literals since anchor
            // (never into the first run's two bytes).
            uint32_t m = diff != 0 ? uint32_t(__builtin_ctzll(diff)) >> 3
                                   : 8 + count_common_long(in + s + 8,
                                                           in + c + 8,
                                                           in + match_limit,
                                                           in + n);
            const uint32_t floor = anchor > first_literals ? anchor
                                                           : first_literals;
            while (s > floor && c > 0 && in[s - 1] == in[c - 1]) {
                --s;
                --c;
                ++m;
            }
            // A match right after a match, as often in text, writes no run.
            if (s != anchor)
                op = emit_literals_before_match(op, in + anchor, s - anchor,
                                                s, n);
            // Matches of 264 bytes and more, whose length extension takes
            // more than a byte, are rare enough for the general form.
            op = RAVELIN_LIKELY(m <= longest_one_byte_extension_match)
                     ? emit_format2_token(op, s - c - 1, m)
                     : emit_format2_match(op, s - c - 1, m);
            s += m;
            anchor = s;
            // The match's last position but one, as level 1 does: the next
            // repeat often starts there. s - 2 + 3 <= n - 4.
            table[four_byte_hash(load_le32(in + s - 2))] = entry(s - 2);
        }
    }
tail:
    op = emit_final_literals(op, in + anchor, n - anchor);
    out[0] |= format2_marker;
    return int32_t(op - out);
}

}  // namespace

int32_t ravelin::compress_fast(int32_t step, const void* input,
                                int32_t length, void* output)
{
    const uint8_t* const in = static_cast<const uint8_t*>(input);
    uint8_t* const out = static_cast<uint8_t*>(output);
    if (length <= 3)
        return compress_short(in, length, out);  // no format marker here
    const uint32_t n = uint32_t(length);
    if (n <= 65536)
        return compress_skipping<uint16_t>(in, n, out, uint32_t(step));
    return compress_skipping<uint32_t>(in, n, out, uint32_t(step));
}
