// The hash-chain match finder of the faster strong levels. Every position
// goes at the head of a chain of the earlier positions whose next four
// bytes have the same hash, newest first; a second table keeps, for a hash
// of three bytes, only the newest position, which finds the 3-byte near
// matches that the four-byte chains cannot. A search walks the chain up to
// `depth` entries; all near entries come before every far one, so the
// longest near match and the longest overall fall out of one walk.
#ifndef RAVELIN_MATCH_CHAINS_H
#define RAVELIN_MATCH_CHAINS_H

#include "lib/codec/match_tree.h"

namespace ravelin::strong_levels {

struct match_chains {
    uint32_t* head;   // 1 << head_bits entries, cleared per call
    uint32_t* chain;  // per ring position, the entry before it
    uint32_t* head3;  // 1 << head3_bits entries, cleared per call
    uint32_t head_bits;
    uint32_t head3_bits;
    const uint8_t* in;
    uint32_t n;
    uint32_t depth;
    uint32_t nice;
    uint32_t inserted;  // positions below this are in the tables
};

// The hash of the four bytes at p (p + 4 <= n).
inline uint32_t chain_hash(const uint8_t* in, uint32_t p, uint32_t bits)
{
    return (load_le32(in + p) * 2654435761u) >> (32 - bits);
}

// The entries that were at the heads of p's lists before p went in.
struct chain_heads {
    uint32_t chained;  // four bytes, the chain
    uint32_t three;    // three bytes
};

// Puts position p in the tables (p + 3 <= n; the chains only from
// p + 4 <= n, which a caller that knows it passes as near_end = false).
template <bool near_end = true>
inline chain_heads chain_position(match_chains& c, uint32_t p)
{
    chain_heads before{0, 0};
    if (near_end && c.n - p < 4) {
        uint32_t* const bucket3 =
            &c.head3[head_hash(c.in, p, c.n, c.head3_bits)];
        before.three = *bucket3;
        *bucket3 = p + 1;
        return before;
    }
    // One load gives the three- and the four-byte hash.
    const uint32_t word = load_le32(c.in + p);
    uint32_t* const bucket3 =
        &c.head3[((word & 0xFFFFFF) * 2654435761u) >> (32 - c.head3_bits)];
    before.three = *bucket3;
    *bucket3 = p + 1;
    uint32_t* const bucket = &c.head[(word * 2654435761u) >> (32 - c.head_bits)];
    before.chained = *bucket;
    c.chain[p & window_mask] = *bucket;
    *bucket = p + 1;
    return before;
}

// Puts the positions from c.inserted up to end - 1 in the tables. The
// loop works on a copy: stores into the tables could otherwise be taken to
// change the finder's own fields, which would be read again every time.
inline void chain_up_to(match_chains& c, uint32_t end)
{
    const uint32_t stop = end < c.n - 2 ? end : c.n - 2;  // p + 3 <= n
    const uint32_t four = stop < c.n - 3 ? stop : c.n - 3;  // p + 4 <= n
    match_chains local = c;
    uint32_t p = c.inserted;
    for (; p < four; ++p)
        chain_position<false>(local, p);
    for (; p < stop; ++p)
        chain_position(local, p);
    if (c.inserted < end)
        c.inserted = end;
}

// Takes the match with position q into the candidates when it is longer
// than the best of its kind: a near one than the near candidate, a far one
// than the longest. The first byte that must agree is tested first.
inline void consider(const uint8_t* in, uint32_t p, uint32_t q,
                     uint32_t limit, match_candidates& found)
{
    const uint32_t distance = p - q;
    const bool near = distance <= largest_near_distance;
    const uint32_t beat = near ? found.near_length : found.longest_length;
    if (beat >= limit || in[q + beat] != in[p + beat])
        return;
    const uint32_t length = count_common(in + p, in + q, limit);
    if (length > found.longest_length) {
        found.longest_length = length;
        found.longest_distance = distance;
    }
    if (near && length > found.near_length) {
        found.near_length = length;
        found.near_distance = distance;
    }
}

// Puts every position up to p in the tables and returns the matches at p
// (p + 3 <= n), their lengths compared up to min(nice, n - p).
inline void find_chained(match_chains& c, uint32_t p, match_candidates* found)
{
    chain_up_to(c, p);
    const chain_heads heads = chain_position(c, p);
    c.inserted = p + 1;
    const uint32_t limit = c.n - p < c.nice ? c.n - p : c.nice;
    const uint32_t lowest = p >= largest_distance ? p + 1 - largest_distance : 1;
    uint32_t near_length = 0, near_distance = 0;
    uint32_t longest_length = 0, longest_distance = 0;
    uint32_t entry = heads.chained;
    for (uint32_t left = c.depth; left != 0 && entry >= lowest; --left) {
        const uint32_t q = entry - 1;
        entry = c.chain[q & window_mask];
        // Only a longer match counts: near ones come first.
        if (c.in[q + longest_length] != c.in[p + longest_length])
            continue;
        const uint32_t length = count_common(c.in + p, c.in + q, limit);
        if (length <= longest_length)
            continue;
        longest_length = length;
        longest_distance = p - q;
        if (longest_distance <= largest_near_distance) {
            near_length = length;
            near_distance = longest_distance;
        }
        if (length >= limit)
            break;
    }
    match_candidates best{near_length, near_distance, longest_length,
                          longest_distance};
    // The newest position with the same three bytes, for a near match that
    // the chain did not give.
    if (best.near_length < 4 && heads.three >= lowest)
        consider(c.in, p, heads.three - 1, limit, best);
    if (best.near_length < shortest_match)
        best.near_length = 0;
    *found = best;
}

// Chains over the thread's arena, empty, for an input of n bytes.
inline match_chains start_chains(strong_arena& arena, const uint8_t* in,
                                 uint32_t n, uint32_t depth, uint32_t nice)
{
    const uint32_t bits = head_bits_for(n);
    const uint32_t bits3 =
        bits < largest_head3_bits ? bits : largest_head3_bits;
    match_chains c{};
    c.head = arena.head;
    c.chain = arena.chains.chain;
    c.head3 = arena.chains.head3;
    c.head_bits = bits;
    c.head3_bits = bits3;
    c.in = in;
    c.n = n;
    c.depth = depth;
    c.nice = nice;
    memset(c.head, 0, sizeof(uint32_t) << bits);
    memset(c.head3, 0, sizeof(uint32_t) << bits3);
    return c;
}

}  // namespace ravelin::strong_levels

#endif  // RAVELIN_MATCH_CHAINS_H
