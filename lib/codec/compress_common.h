// The greedy pass that both compressors share and its helpers: word loads,
// the sequence hash, match extension, literal runs and the short-input
// block. Each level supplies its candidate test and its match tokens.
//
// Bounds used throughout, for an input of n bytes and an output of at least
// n + n/32 + 1 bytes:
//   - the main loop runs only while s <= n - 13, so 8-byte loads at s - 1
//     and at s end at or before n - 6;
//   - a candidate c is always below s, so any load at c that is safe at s is
//     safe at c;
//   - every match token is shorter than the bytes it stands for, so the block
//     written for input[0 .. s) is at most s + s/32 + 1 bytes long, counting
//     the control byte of a literal run that a match is about to close.
#ifndef RAVELIN_COMPRESS_COMMON_H
#define RAVELIN_COMPRESS_COMMON_H

#include "lib/codec/block_format.h"
#include "lib/codec/codec.h"
#include "lib/common/bits.h"

#include <stdint.h>
#include <string.h>

namespace ravelin::compress_common {

constexpr uint32_t hash_entries = 8192;
constexpr uint32_t hash_mask = 0x1FFF;
// The control byte of a full literal run.
constexpr uint8_t reserved_control = full_run_control;
constexpr uint32_t scan_margin = 12;   // matches are looked for below n - 12
constexpr uint32_t match_margin = 3;   // the last three bytes are literals

// A table entry widened to an address offset once. The empty asm keeps the
// compiler from zero-extending the loaded entry a second time on its way to
// the candidate's load, which is on the path from one match to the next.
inline size_t widen_entry(size_t entry)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(entry));
#endif
    return entry;
}

inline void copy8(uint8_t* to, const uint8_t* from)
{
    memcpy(to, from, 8);
}

// The 13-bit hash of the three bytes in bits 0-23 of a little-endian word
// is bits 0-12 of hash_word(word): with v = bytes 0-1 and w = bytes 1-2 it
// is (v ^ (v >> 3) ^ w) & 0x1FFF, and bits 0-12 of v, v >> 3 and w are bits
// 0-12, 3-15 and 8-20 of the word, so the word can be shifted whole. Since
// shifts distribute over XOR, bits 8k to 8k + 12 of the hash word of a
// little-endian load at p are the hash of position p + k, for every k whose
// three bytes the load holds (k up to 1 for 4 bytes, 5 for 8).
template <typename word_type>
inline word_type hash_word(word_type word)
{
    return word ^ (word >> 3) ^ (word >> 8);
}

inline uint32_t sequence_hash(uint32_t word)
{
    return hash_word(word) & hash_mask;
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
inline uint32_t count_common_long(const uint8_t* a, const uint8_t* b,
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
    while (count >= longest_literal_run) {
        *op = reserved_control;
        memcpy(op + 1, from, longest_literal_run);
        op += 1 + longest_literal_run;
        from += longest_literal_run;
        count -= longest_literal_run;
    }
    return op;
}

inline void copy16(uint8_t* to, const uint8_t* from)
{
    memcpy(to, from, 16);
}

// Writes the count literals (0 or more) that end at input position s as runs
// of 32 and one shorter run, just before a match at s <= n - 13. The block
// for input[0 .. s) then ends at most at s + s/32 + 1 (see the bounds above).
//   - Fast path, at most 31 literals and s + 32 <= n: one run copied as 32
//     bytes after its control byte, without a branch on the count (for no
//     literals the control byte is written and not kept). The block so far,
//     for input[0 .. s - count), ends before s + s/32, so the writes end at
//     most at s + s/32 + 32 <= n + n/32, the last byte of the room; the reads
//     end at s - count + 31 <= n - 1.
//   - Otherwise whole runs exactly and the short one in 8-byte steps, which
//     write up to 7 bytes past the runs' end (up to s + s/32 + 7, inside the
//     room) and read up to s + 6 <= n - 7.
// Later tokens overwrite what is written past the runs, or it stays in the
// room's spare bytes.
inline uint8_t* emit_literals_before_match(uint8_t* op, const uint8_t* from,
                                           uint32_t count, uint32_t s,
                                           uint32_t n)
{
    if (RAVELIN_LIKELY(count < longest_literal_run &&
                       s + longest_literal_run <= n)) {
        *op = uint8_t(count - 1);
        copy16(op + 1, from);
        copy16(op + 17, from + 16);
        return op + count + (count != 0);
    }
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

// The length code of a match of m bytes (3 or more): m - 2 up to 8 bytes,
// then 7, the long match's.
inline uint32_t length_code(uint32_t m)
{
    return m - match_length_bias < long_match_code ? m - match_length_bias
                                                   : long_match_code;
}

// A near match token of m = 3 to 264 bytes at distance d + 1 (d <= 8190 in
// format 2), the same in both formats when its length extension is a single
// byte: 3 to 8 bytes as length code m - 2, 9 to 264 bytes as length code 7
// and extension m - 9. Written without a branch (the length distribution
// makes one hard to predict): the extension byte is always stored and, for a
// short match, overwritten by the distance byte, so only the token's own two
// or three bytes are written.
inline uint8_t* emit_near_token(uint8_t* op, uint32_t d, uint32_t m)
{
    const uint32_t code = length_code(m);
    const uint32_t is_long = m >= shortest_long_match;
    op[0] = uint8_t((code << length_code_shift) + (d >> 8));
    op[1] = uint8_t(m - shortest_long_match);
    op[1 + is_long] = uint8_t(d);
    return op + 2 + is_long;
}

// A format-1 match of m bytes (3 or more) at distance d + 1: 262-byte pieces
// (length extension 253) while more than 264 bytes remain, then one match
// of 3 to 264 bytes, all at the same distance.
inline uint8_t* emit_split_match(uint8_t* op, uint32_t d, uint32_t m)
{
    constexpr uint32_t longest_token = longest_format1_match;
    constexpr uint32_t piece_length = 262;
    for (; RAVELIN_UNLIKELY(m > longest_token); m -= piece_length) {
        op[0] = uint8_t(first_long_match_control + (d >> 8));
        op[1] = uint8_t(piece_length - shortest_long_match);
        op[2] = uint8_t(d);
        op += 3;
    }
    return emit_near_token(op, d, m);
}

// Inserts the last two positions of a match that ends at `end` (s + m) into
// the table. One 4-byte load at end - 2 gives both hashes and reads up to
// end + 1. Only a level whose matches may end late (ends_late) checks: a
// 12-byte far match from n - 13 ends at n - 1, where that load would read
// byte n and position n - 2 would need it, so then only n - 3 goes in.
template <bool ends_late, typename entry>
inline void insert_match_end(entry* table, const uint8_t* in, uint32_t n,
                             uint32_t end)
{
    if (!ends_late || end + 2 <= n) {
        const uint32_t word = load_le32(in + end - 2);
        const uint32_t mixed = hash_word(word);
        table[mixed & hash_mask] = entry(end - 2);
        table[(mixed >> 8) & hash_mask] = entry(end - 1);  // hash of word >> 8
    } else {
        table[sequence_hash_at_end(in + end - 2)] = entry(end - 2);
    }
}

// Byte i of the result is 0 when bytes i and i + 1 at p agree (i from 0 to
// 6), so position p + 1 + k (k from 0 to 4) starts a distance-1 run, bytes
// p + k to p + k + 3 all equal, exactly when bits 8k to 8k + 23 are 0: the
// run test of four positions from one load. Reads p[0 .. 7].
inline uint64_t byte_steps(const uint8_t* p)
{
    const uint64_t y = load_le64(p);
    return y ^ (y >> 8);
}

// Probes every position from s on, in order, until a level takes a
// candidate or the scan limit is reached; returns that position (the scan
// limit for none), its candidate in c and, in diff, the XOR of the eight
// bytes at c and at it. level_rules::probe(table, in, p, h, steps, c, diff)
// tests one position p <= n - 13 whose hash is h, reading and updating the
// table exactly as the position-by-position pass does; for a level that
// takes distance-1 runs, bits 0-23 of steps are 0 when one starts at p.
//   - Fast path, four positions a step while all four lie below the scan
//     limit (s + 3 <= n - 13): the hash word t of the eight bytes at s,
//     which end at s + 7 <= n - 9, gives the four hashes, (t >> 8k) & 0x1FFF
//     for s + k. The caller passes it in first_t for the first step; each
//     further step loads it. One more load at s - 1 gives the four run
//     tests (byte_steps).
//   - Careful path for the last positions: a 4-byte load at p, which ends at
//     p + 3 <= n - 10, and the 8-byte one at p - 1 for the run test.
template <typename level_rules, typename entry>
inline uint32_t find_candidate(entry* table, const uint8_t* in, uint32_t s,
                               uint32_t scan_limit, uint64_t first_t,
                               uint32_t& c, uint64_t& diff)
{
    uint64_t t = first_t;
    // A step starts with s + 4 <= scan_limit = n - 12, so the word loaded at
    // the next s ends by n - 5, inside the input, even where the loop stops.
    for (; s + 4 <= scan_limit; s += 4, t = hash_word(load_le64(in + s))) {
        const uint64_t steps =
            level_rules::takes_runs ? byte_steps(in + s - 1) : 0;
#pragma GCC unroll 4
        for (uint32_t k = 0; k < 4; ++k) {
            if (level_rules::probe(table, in, s + k,
                                   uint32_t(t >> (8 * k)) & hash_mask,
                                   steps >> (8 * k), c, diff))
                return s + k;
        }
    }
    for (; s < scan_limit; ++s) {
        const uint64_t steps =
            level_rules::takes_runs ? byte_steps(in + s - 1) : 0;
        if (level_rules::probe(table, in, s, sequence_hash(load_le32(in + s)),
                               steps, c, diff))
            return s;
    }
    return scan_limit;
}

// The greedy pass both levels share, with table entries of type `entry`.
// level_rules gives probe (the candidate test at one position, see
// find_candidate), match_limit (where a match must stop), emit_match (the
// match token), match_ends_late (whether a match may end past n - 3) and
// format_marker (ORed into byte 0). Literals are not written one by one:
// those since the last match (from `anchor`) go out as runs when the next
// match or the end comes.
template <typename level_rules, typename entry>
inline int32_t compress_positions(const uint8_t* in, uint32_t n, uint8_t* out)
{
    entry table[hash_entries];
    memset(table, 0, sizeof table);  // every entry starts at position 0

    uint8_t* op = out;
    uint32_t anchor = 0;  // first literal not yet written
    uint32_t s = 2;       // positions 0 and 1 are always literals
    const uint32_t scan_limit = n > scan_margin ? n - scan_margin : 0;

    // The hash word at s, which the probes' fast path starts from.
    uint64_t t = s + 4 <= scan_limit ? hash_word(load_le64(in + s)) : 0;
    while (s < scan_limit) {
        uint32_t c;
        uint64_t diff;
        s = find_candidate<level_rules>(table, in, s, scan_limit, t, c, diff);
        if (RAVELIN_UNLIKELY(s >= scan_limit))
            break;
        // s <= n - 13, as the match limit and the literal runs need.
        const uint32_t d = s - c - 1;
        // The match length m, and the hash word at s + m for the next probe:
        // both lie on the path from this match to the next one.
        //   - m = 3 to 7 (diff, the XOR of the eight bytes at c and at s
        //     that the probe compared, is not 0): the match ends inside
        //     those eight bytes, so needs no limit test, and m is a count of
        //     trailing zeros. The hash words at s + 3 and at s + 5, read
        //     meanwhile (up to s + 12 <= n - 1), hold the four hashes from
        //     s + m on: one of them shifted down replaces a load at s + m.
        //   - Longer: extended from s + 8 up to the level's match limit (at
        //     least s + 10); the word at s + m is read only when the next
        //     probe's fast path uses it (s + m + 4 <= scan_limit).
        const uint64_t t3 = hash_word(load_le64(in + s + 3));
        const uint64_t t5 = hash_word(load_le64(in + s + 5));
        uint32_t m;
        if (RAVELIN_LIKELY(diff != 0)) {
            m = uint32_t(__builtin_ctzll(diff)) >> 3;
            const uint32_t j = m - 3;
            t = (j <= 2 ? t3 : t5) >> (j <= 2 ? 8 * j : 8 * j - 16);
        } else {
            m = 8 + count_common_long(in + s + 8, in + c + 8,
                                      in + level_rules::match_limit(n, s, d),
                                      in + n);
            t = s + m + 4 <= scan_limit ? hash_word(load_le64(in + s + m)) : 0;
        }
        op = emit_literals_before_match(op, in + anchor, s - anchor, s, n);
        op = level_rules::emit_match(op, d, m);
        s += m;
        anchor = s;
        insert_match_end<level_rules::match_ends_late>(table, in, n, s);
    }

    op = emit_final_literals(op, in + anchor, n - anchor);
    out[0] |= level_rules::format_marker;
    return int32_t(op - out);
}

// Inputs of up to 65536 bytes (the archive's blocks) keep their positions in
// 16-bit entries: the table then takes 16 KiB instead of 32 and stays in the
// first-level cache beside the input.
template <typename level_rules>
inline int32_t compress_block(const void* input, int32_t length, void* output)
{
    const uint8_t* const in = static_cast<const uint8_t*>(input);
    uint8_t* const out = static_cast<uint8_t*>(output);
    if (length <= 3)
        return compress_short(in, length, out);  // no format marker here
    const uint32_t n = uint32_t(length);
    if (n <= 65536)
        return compress_positions<level_rules, uint16_t>(in, n, out);
    return compress_positions<level_rules, uint32_t>(in, n, out);
}

}  // namespace ravelin::compress_common

#endif  // RAVELIN_COMPRESS_COMMON_H
