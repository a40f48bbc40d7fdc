// Levels 3 to 9: parsers that spend time to find smaller format-2 blocks.
// Level 3 matches lazily (compress_lazy.cpp); levels 4 to 9 parse
// optimally (compress_optimal.cpp), over hash chains (match_chains.h) up to
// level 7 and over a binary tree (match_tree.h) from level 8. All of them
// write blocks that every format-2 reader decodes, within the bounds that
// level 2's own blocks keep:
//   - byte 0 is the control byte of a literal run that holds at least input
//     bytes 0 and 1, with the format marker 001; 1 to 3 input bytes give the
//     marker-0 single literal run of every level;
//   - near matches reach 1 to 8191 bytes back, far matches 8192 to 73724
//     (far distance at most 0xFFFC, as level 2 writes them), and a far match
//     holds at least 5 bytes, so every match token is shorter than its bytes;
//   - literal runs are cut at 32 bytes only, so a block is at most
//     n + ceil(n / 32) bytes, and nothing is written past it.
// What level 2 also keeps but no reader needs is left to the parse: a match
// may end at the last input byte, and two matches at the same distance may
// follow each other where a search missed the longer one.
#ifndef RAVELIN_STRONG_LEVELS_H
#define RAVELIN_STRONG_LEVELS_H

#include "lib/codec/format2_tokens.h"

namespace ravelin::strong_levels {

// shortest_match is the format's (block_format.h).
constexpr uint32_t shortest_far_match = 5;  // 4 bytes cost 4 as a far token
constexpr uint32_t largest_near_distance = format2_near_reach;  // 8191
constexpr uint32_t largest_distance = largest_written_far_distance;  // 73724

// Token prices in bytes, exactly as the tokens are written: a near match is
// 2 bytes up to 8 long, then 3 plus one byte for every further 255; a far
// match adds the two far distance bytes.
inline uint32_t near_price(uint32_t length)
{
    return length < shortest_long_match
               ? 2
               : 3 + (length - shortest_long_match) / extension_continues;
}

inline uint32_t far_price(uint32_t length)
{
    return near_price(length) + 2;
}

inline uint32_t match_price(uint32_t length, uint32_t distance)
{
    return distance <= largest_near_distance ? near_price(length)
                                             : far_price(length);
}

// Bytes saved over writing the match's bytes as literals (control bytes of
// literal runs aside); 0 or less when the match does not pay.
inline int32_t match_value(uint32_t length, uint32_t distance)
{
    const uint32_t shortest = distance <= largest_near_distance
                                  ? shortest_match
                                  : shortest_far_match;
    if (length < shortest)
        return 0;
    return int32_t(length) - int32_t(match_price(length, distance));
}

// The match finders keep positions in a ring of 2^17 slots, more than the
// 73724 bytes that a match may reach back, and the heads of their lists in
// a table of up to 2^15 entries keyed by a hash of the next bytes. Entries hold
// position + 1, so 0 is "none" and a zeroed head table is empty; a slot is
// read only through an entry that was written in the same call and lies
// inside the reach, so the ring needs no clearing.
constexpr uint32_t window_bits = 17;
constexpr uint32_t window_size = 1u << window_bits;
constexpr uint32_t window_mask = window_size - 1;
constexpr uint32_t largest_head_bits = 15;
static_assert(window_size > largest_distance, "the ring holds the reach");

// A head table about twice the input's size, so that a short input clears
// little of it: 2^10 to 2^15 entries (a larger one finds no more in the
// archive's 64 KiB blocks).
inline uint32_t head_bits_for(uint32_t n)
{
    uint32_t bits = 10;
    while (bits < largest_head_bits && (1u << (bits - 1)) < n)
        ++bits;
    return bits;
}

// The hash of the three bytes at p (p + 3 <= n): one 4-byte load when it
// stays inside the input.
inline uint32_t head_hash(const uint8_t* in, uint32_t p, uint32_t n,
                          uint32_t bits)
{
    const uint32_t three =
        p + 4 <= n ? load_le32(in + p) & 0xFFFFFF
                   : in[p] | uint32_t(in[p + 1]) << 8 |
                         uint32_t(in[p + 2]) << 16;
    return (three * 2654435761u) >> (32 - bits);
}

// One position of the optimal parse: the best way found to reach it, as a
// key (cost in bytes << 6 | run state, see compress_optimal.cpp) and the
// token that arrives there (length 1 and distance 0 for a literal).
struct parse_node {
    uint32_t key;
    uint32_t distance;
    uint32_t length;
};

// The optimal parse works on segments of this many positions, plus room
// for a match of up to largest_nice bytes that starts in the last one.
constexpr uint32_t segment_positions = 1u << 14;
constexpr uint32_t largest_nice = 1024;
constexpr uint32_t parse_node_count = segment_positions + largest_nice + 1;

constexpr uint32_t largest_head3_bits = 14;

struct chain_storage {
    uint32_t chain[window_size];  // the previous position of the same hash
    uint32_t head3[1u << largest_head3_bits];
};

// The working storage of the stronger levels: about 1.3 MiB. The stack is
// no place for it (threads get 512 KiB to 1 MiB on some systems), so it
// comes from the heap: a compressor object holds one for its life; behind
// compress_at_level every thread that compresses at these levels obtains
// one at its first such call, reuses it for every later call and releases
// it when it ends. A call depends on nothing that an earlier call left in
// it. A thread that never uses these levels holds one pointer, not the
// area: an area in thread-local storage itself would be set up, and its
// pages touched, for every thread of every program that links the library.
struct strong_arena {
    uint32_t head[1u << largest_head_bits];
    parse_node nodes[parse_node_count];
    union {
        uint32_t tree[2 * window_size];  // two children per position
        chain_storage chains;
    };
};

// Writes the block token by token: literals are held back from `anchor` on
// and go out as runs of 32 and one shorter run before the next match or at
// the end, so that the cost of literals is one byte each plus one control
// byte for every 32 of them counted from the last match.
struct token_writer {
    uint8_t* op;
    const uint8_t* in;
    uint32_t anchor;  // first literal not yet written
};

inline uint8_t* emit_literal_runs(uint8_t* op, const uint8_t* from,
                                  uint32_t count)
{
    op = compress_common::emit_full_runs(op, from, count);
    if (count != 0) {
        *op = uint8_t(count - 1);
        memcpy(op + 1, from, count);
        op += 1 + count;
    }
    return op;
}

inline void write_match(token_writer& w, uint32_t at, uint32_t length,
                        uint32_t distance)
{
    w.op = emit_literal_runs(w.op, w.in + w.anchor, at - w.anchor);
    w.op = compress_common::emit_format2_match(w.op, distance - 1, length);
    w.anchor = at + length;
}

// Writes the last literals and sets the format marker; the block's size.
inline int32_t finish_block(token_writer& w, uint8_t* out, uint32_t n)
{
    w.op = emit_literal_runs(w.op, w.in + w.anchor, n - w.anchor);
    out[0] |= format2_marker;
    return int32_t(w.op - out);
}

// The number of bytes from a and b on that agree, at most limit: a + limit
// is the end of the input or before it.
inline uint32_t count_common(const uint8_t* a, const uint8_t* b,
                             uint32_t limit)
{
    return compress_common::count_common_long(a, b, a + limit, a + limit);
}

struct lazy_params {
    uint32_t depth;      // positions looked at per search
    uint32_t nice;       // a match this long ends the search
    uint32_t deferrals;  // positions a match may be put off for a better one
    uint32_t rate;       // eighths of a byte that a byte left uncovered costs
};

struct optimal_params {
    uint32_t depth;   // tree nodes or chain entries looked at per position
    uint32_t nice;    // a match this long is taken at once (<= largest_nice)
    bool prunes;      // positions inside a match that reaches further for
                      // no more are not searched
    bool chained;     // hash chains in place of the binary tree
};

// n >= 4; out has room for n + n/32 + 1 bytes; the parse works in arena,
// whose contents on entry do not matter.
int32_t compress_lazy(const uint8_t* in, uint32_t n, uint8_t* out,
                      const lazy_params& params, strong_arena& arena);
int32_t compress_optimal(const uint8_t* in, uint32_t n, uint8_t* out,
                         const optimal_params& params, strong_arena& arena);

// Compresses at level 3 to 9 (the callers check the level) in arena; with
// no arena (nullptr: the memory could not be had) level 2's block, which
// needs none and is a valid block of the same format.
int32_t compress_strong(int32_t level, strong_arena* arena, const void* input,
                        int32_t length, void* output);

// True for the levels that need an area: 3 to 9.
inline bool needs_arena(int32_t level)
{
    return level >= 3 && level <= 9;
}

// The block of compress_at_level (level, input, length, output), levels 3
// to 9 in arena (nullptr: level 2's block), for the callers that keep their
// own area: a compressor object, ravelin_compress, ravelin_compress_blocks.
int32_t compress_in_arena(int32_t level, strong_arena* arena,
                          const void* input, int32_t length, void* output);

// compress_strong in the calling thread's area, for compress_at_level.
int32_t compress_strong_in_thread_arena(int32_t level, const void* input,
                                        int32_t length, void* output);

// An area of its own, for a compressor object (ravelin_compressor_create);
// nullptr when the memory cannot be had. release_arena takes nullptr.
strong_arena* allocate_arena();
void release_arena(strong_arena* arena);

}  // namespace ravelin::strong_levels

#endif  // RAVELIN_STRONG_LEVELS_H
