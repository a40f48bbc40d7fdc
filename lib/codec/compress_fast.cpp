// The fast level: level-1 blocks from a greedy parse that, like the fixed
// parse of levels 1 and 2, looks up one earlier position per hash, but
// skips ahead when it finds nothing. After 32 positions without a match it
// probes every second position, after 64 every third, and so on, until a
// match sets the step back to 1: on data that does not repeat it reads a
// fraction of the positions. (After 64, as LZ4 does, costs a quarter of the
// speed on data that is already compressed and gains 0.7% on the ICU
// tables, nothing elsewhere.) A match found is extended backwards over the
// literals before it, as the skipped positions may hide its start.
//
// The blocks keep every rule of the level-1 compressor that a reader could
// rely on: the first run holds input bytes 0 and 1, matches are 3 to 264
// bytes at distances 1 to 8191 (longer repeats in 262-byte pieces), none
// covers the last three input bytes or starts at or past n - 12, and runs
// are closed at 32 bytes. So the block is at most n + ceil(n / 32) bytes
// and the output room is that of the other levels.
#include "lib/codec/compress_fast.h"
#include "lib/codec/compress_common.h"

using namespace ravelin;
using namespace ravelin::compress_common;

namespace {

constexpr uint32_t largest_d = 8190;  // distance 8191, as level 1
constexpr uint32_t skip_trigger = 5;  // the step grows every 32 misses
constexpr uint32_t first_literals = 2;  // the first run holds bytes 0 and 1

// The 13-bit hash of the four bytes of word: a multiply spreads them over
// the high bits, which are kept.
inline uint32_t four_byte_hash(uint32_t word)
{
    return (word * 2654435761u) >> (32 - 13);
}

// The greedy skipping pass over n >= 4 bytes, with table entries of type
// entry. Bounds as in compress_common.h: a position is probed only below
// n - 12, so its 4-byte load and the 8-byte loads that extend a match
// start at or below n - 13 + 4 and end inside the input; a match ends at
// most at n - 3.
template <typename entry>
int32_t compress_skipping(const uint8_t* in, uint32_t n, uint8_t* out)
{
    entry table[hash_entries];
    memset(table, 0, sizeof table);  // every entry starts at position 0

    uint8_t* op = out;
    uint32_t anchor = 0;  // first literal not yet written
    uint32_t s = first_literals;
    const uint32_t scan_limit = n > scan_margin ? n - scan_margin : 0;
    const uint32_t match_limit = n - match_margin;
    while (s < scan_limit) {
        // Probe until a candidate agrees in four bytes within reach.
        uint32_t attempts = 1u << skip_trigger;
        uint32_t c;
        for (;;) {
            const uint32_t word = load_le32(in + s);
            const uint32_t h = four_byte_hash(word);
            c = uint32_t(widen_entry(table[h]));
            table[h] = entry(s);
            // Both tests joined into one branch: a candidate out of reach
            // is as common as one whose bytes differ, and each test alone
            // mispredicts.
            if ((s - c - 1 <= largest_d) & (load_le32(in + c) == word))
                break;
            s += attempts++ >> skip_trigger;
            if (RAVELIN_UNLIKELY(s >= scan_limit))
                goto tail;
        }
        {
            // Forward from the four agreeing bytes, then backwards over the
            // literals since anchor (never into the first run's two bytes).
            uint32_t m = 4 + count_common_long(in + s + 4, in + c + 4,
                                               in + match_limit, in + n);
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
            op = emit_split_match(op, s - c - 1, m);
            s += m;
            anchor = s;
            // The match's last position but one, as LZ4 and level 1 do:
            // the next repeat often starts there. s - 2 + 3 <= n - 4.
            table[four_byte_hash(load_le32(in + s - 2))] = entry(s - 2);
        }
    }
tail:
    op = emit_final_literals(op, in + anchor, n - anchor);
    return int32_t(op - out);
}

}  // namespace

int32_t ravelin::compress_fast(const void* input, int32_t length, void* output)
{
    const uint8_t* const in = static_cast<const uint8_t*>(input);
    uint8_t* const out = static_cast<uint8_t*>(output);
    if (length <= 3)
        return compress_short(in, length, out);
    const uint32_t n = uint32_t(length);
    if (n <= 65536)
        return compress_skipping<uint16_t>(in, n, out);
    return compress_skipping<uint32_t>(in, n, out);
}
