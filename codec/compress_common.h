// Inline helpers shared by the two compressors: word loads, the sequence
// hash, match extension, literal runs and the short-input block.
//
// Bounds used throughout, for an input of n bytes and an output of at least
// n + n/32 + 1 bytes:
//   - the main loop runs only while s <= n - 13, so a 4-byte load at s - 1
//     and an 8-byte load at s both end at or before n - 6;
//   - a candidate c is always below s, so any load at c that is safe at s is
//     safe at c;
//   - every match token is shorter than the bytes it stands for, so the block
//     written for input[0 .. s) is at most s + s/32 + 1 bytes long, counting
//     the control byte of a literal run that a match is about to close.
#ifndef RAVELIN_COMPRESS_COMMON_H
#define RAVELIN_COMPRESS_COMMON_H

#include "codec.h"

#include <stdint.h>
#include <string.h>

namespace compress_common {

constexpr uint32_t hash_entries = 8192;
constexpr uint32_t hash_mask = 0x1FFF;
constexpr uint8_t reserved_control = 31;
constexpr uint32_t scan_margin = 12;   // matches are looked for below n - 12
constexpr uint32_t match_margin = 3;   // the last three bytes are literals

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool big_endian_host = true;
#else
constexpr bool big_endian_host = false;
#endif

// Unaligned little-endian loads: byte p is always bits 0-7 of the result,
// whatever the host's byte order, so the masks and the trailing-zero count
// below mean the same everywhere.
inline uint32_t load_le32(const uint8_t* p)
{
    uint32_t x;
    memcpy(&x, p, 4);
    return big_endian_host ? __builtin_bswap32(x) : x;
}

inline uint64_t load_le64(const uint8_t* p)
{
    uint64_t x;
    memcpy(&x, p, 8);
    return big_endian_host ? __builtin_bswap64(x) : x;
}

inline void copy8(uint8_t* to, const uint8_t* from)
{
    memcpy(to, from, 8);
}

// The 13-bit hash of the three bytes in bits 0-23 of a little-endian word:
// v is bytes 0-1, w is bytes 1-2.
inline uint32_t sequence_hash(uint32_t word)
{
    const uint32_t v = word & 0xFFFF;
    const uint32_t w = (word >> 8) & 0xFFFF;
    return (v ^ (v >> 3) ^ w) & hash_mask;
}

// The careful form for the last positions, where a 4-byte load would read
// past the input: reads exactly p[0], p[1] and p[2].
inline uint32_t sequence_hash_at_end(const uint8_t* p)
{
    return sequence_hash(p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
}

// Number of bytes from a and b on that agree, stopping at a_limit (a never
// goes past it). Eight bytes a step while a whole word lies before a_limit;
// the last step compares one more word when it lies inside the input
// (a + 8 <= a_end) and clamps, otherwise goes byte by byte.
inline uint32_t count_common(const uint8_t* a, const uint8_t* b,
                             const uint8_t* a_limit, const uint8_t* a_end)
{
    const uint8_t* const start = a;
    while (a + 8 <= a_limit) {
        const uint64_t diff = load_le64(a) ^ load_le64(b);
        if (diff != 0)
            return uint32_t(a - start) + (__builtin_ctzll(diff) >> 3);
        a += 8;
        b += 8;
    }
    if (a + 8 <= a_end) {
        const uint64_t diff = load_le64(a) ^ load_le64(b);
        const uint32_t same = diff != 0 ? __builtin_ctzll(diff) >> 3 : 8;
        const uint32_t room = uint32_t(a_limit - a);
        return uint32_t(a - start) + (same < room ? same : room);
    }
    while (a < a_limit && *a == *b) {
        ++a;
        ++b;
    }
    return uint32_t(a - start);
}

// Writes the whole 32-byte runs of count literals, exactly; returns where the
// rest begin through `from` and `count`.
inline uint8_t* emit_full_runs(uint8_t* op, const uint8_t*& from,
                               uint32_t& count)
{
    while (count >= 32) {
        *op = reserved_control;
        memcpy(op + 1, from, 32);
        op += 33;
        from += 32;
        count -= 32;
    }
    return op;
}

// Writes count literals (1 or more) from `from` as runs of 32 and one shorter
// run, just before a match. Each run's control byte comes first; the short
// run is copied in 8-byte steps, which may write up to 7 bytes past its end
// and read up to 7 bytes past from + count.
// Safe when the match starts at s <= n - 13: the runs end at most at
// s + s/32 + 1 (see the bounds above), the overshoot before s + s/32 + 8,
// which is below n + n/32 + 1; the reads end at s + 6 <= n - 7. Later tokens
// overwrite the overshoot, or it stays in the output's spare room.
inline uint8_t* emit_literals_before_match(uint8_t* op, const uint8_t* from,
                                           uint32_t count)
{
    op = emit_full_runs(op, from, count);
    if (count != 0) {
        *op = uint8_t(count - 1);
        for (uint32_t i = 0; i < count; i += 8)
            copy8(op + 1 + i, from + i);
        op += 1 + count;
    }
    return op;
}

// Writes the last literals of the block (1 or more) exactly, byte for byte
// what the runs hold. When they end on a full run, the control byte reserved
// for the run that never comes is written just past the block and taken back
// (the block then holds at most n + n/32 bytes, so that byte is inside the
// output's room).
inline uint8_t* emit_final_literals(uint8_t* op, const uint8_t* from,
                                    uint32_t count)
{
    op = emit_full_runs(op, from, count);
    if (count != 0) {
        *op = uint8_t(count - 1);
        memcpy(op + 1, from, count);
        op += 1 + count;
    } else {
        *op = reserved_control;  // reserved, then taken back
    }
    return op;
}

// The block for inputs of 0 to 3 bytes, the same at both levels: nothing for
// an empty input, otherwise one literal run.
inline int32_t compress_short(const uint8_t* in, int32_t n, uint8_t* out)
{
    if (n <= 0)
        return 0;
    out[0] = uint8_t(n - 1);
    memcpy(out + 1, in, size_t(n));
    return n + 1;
}

// Inserts the last two positions of a match that ends at `end` (s + m) into
// the table. One 4-byte load at end - 2 gives both hashes and reads up to
// end + 1. Only a 12-byte far match from n - 13 ends at n - 1, where that
// load would read byte n and position n - 2 would need it: then only n - 3
// goes in.
inline void insert_match_end(uint32_t* table, const uint8_t* in, uint32_t n,
                             uint32_t end)
{
    if (end + 2 <= n) {
        const uint32_t word = load_le32(in + end - 2);
        table[sequence_hash(word)] = end - 2;
        table[sequence_hash(word >> 8)] = end - 1;
    } else {
        table[sequence_hash_at_end(in + end - 2)] = end - 2;
    }
}

// A match that a level's find_match takes at s: length 0 for none.
struct match_found {
    uint32_t length;
    uint32_t d;  // distance - 1
};

// The greedy pass both levels share. level_rules gives find_match (the
// candidate test and match length at s, which may read the table and write
// it), emit_match (the match token) and level_marker (ORed into byte 0).
// Literals are not written one by one: those since the last match (from
// `anchor`) go out as runs when the next match or the end comes.
template <typename level_rules>
inline int32_t compress_block(const void* input, int32_t length, void* output)
{
    const uint8_t* const in = static_cast<const uint8_t*>(input);
    uint8_t* const out = static_cast<uint8_t*>(output);
    if (length <= 3)
        return compress_short(in, length, out);  // no level marker here

    const uint32_t n = uint32_t(length);
    uint32_t table[hash_entries];
    memset(table, 0, sizeof table);  // every entry starts at position 0

    uint8_t* op = out;
    uint32_t anchor = 0;  // first literal not yet written
    uint32_t s = 2;       // positions 0 and 1 are always literals
    const uint32_t scan_limit = n > scan_margin ? n - scan_margin : 0;

    while (s < scan_limit) {
        // s <= n - 13 here, the bound find_match and the literal runs rely on.
        const match_found found = level_rules::find_match(table, in, n, s);
        if (found.length == 0) {
            ++s;
            continue;
        }
        op = emit_literals_before_match(op, in + anchor, s - anchor);
        op = level_rules::emit_match(op, found.d, found.length);
        s += found.length;
        anchor = s;
        insert_match_end(table, in, n, s);
    }

    op = emit_final_literals(op, in + anchor, n - anchor);
    out[0] |= level_rules::level_marker;
    return int32_t(op - out);
}

}  // namespace compress_common

#endif  // RAVELIN_COMPRESS_COMMON_H
