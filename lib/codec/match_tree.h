// The binary-tree match finder of the optimal levels. All earlier positions
// of one three-byte hash form a tree sorted by the bytes that follow them,
// the newest at the root and every node's subtrees older than the node. A
// new position is inserted at the root: the walk down from the old root
// splits the tree into the part that sorts below the new position and the
// part above it, and on the way it meets every position that shares a
// longer prefix with the new one than all positions between them. Those
// come newest first, so the first node of the walk that reaches a length
// is the nearest position with that length, and one walk yields both the
// longest near match (up to 8191 bytes back) and the longest match within
// 73724 bytes; a token's price depends only on near or far and its length,
// so nothing else is needed.
#ifndef RAVELIN_MATCH_TREE_H
#define RAVELIN_MATCH_TREE_H

#include "lib/codec/strong_levels.h"

namespace ravelin::strong_levels {

struct match_candidates {
    uint32_t near_length;  // 0 when there is none of 3 bytes or more
    uint32_t near_distance;
    uint32_t longest_length;  // the longest overall, near or far
    uint32_t longest_distance;
};

struct match_tree {
    uint32_t* head;  // 1 << head_bits entries, cleared per call
    uint32_t* tree;  // two slots per ring position: lower, higher subtree
    uint32_t head_bits;
    const uint8_t* in;
    uint32_t n;
    uint32_t depth;
    uint32_t nice;
};

// Inserts position p (p + 3 <= n) and, when `finds`, returns the matches
// that it meets. Lengths are compared up to min(nice, n - p); a node that
// agrees that far takes the new position's place in the tree. A walk cut
// short by the depth drops the rest of the old tree below that point.
template <bool finds>
inline void insert_position(const match_tree& t, uint32_t p,
                            match_candidates* found)
{
    const uint8_t* const here = t.in + p;
    const uint32_t limit = t.n - p < t.nice ? t.n - p : t.nice;
    uint32_t* const bucket = &t.head[head_hash(t.in, p, t.n, t.head_bits)];
    uint32_t entry = *bucket;
    *bucket = p + 1;
    uint32_t* lower = &t.tree[2 * (p & window_mask)];
    uint32_t* higher = lower + 1;
    uint32_t lower_length = 0;   // agreeing bytes of everything below
    uint32_t higher_length = 0;  // and of everything above
    // Entries below `lowest` are out of reach (or none, for 0).
    const uint32_t lowest = p >= largest_distance ? p + 1 - largest_distance : 1;
    uint32_t near_length = 0, near_distance = 0;
    uint32_t longest_length = 0, longest_distance = 0;
    for (uint32_t left = t.depth;; --left) {
        if (entry < lowest || left == 0) {
            *lower = 0;
            *higher = 0;
            break;
        }
        const uint32_t q = entry - 1;
        uint32_t* const pair = &t.tree[2 * (q & window_mask)];
        const uint8_t* const there = t.in + q;
        // Both sides agree with p at least this far, and so does q, which
        // sorts between them.
        uint32_t length =
            lower_length < higher_length ? lower_length : higher_length;
        length += count_common(here + length, there + length, limit - length);
        if (finds) {
            const uint32_t distance = p - q;
            if (length > longest_length) {
                longest_length = length;
                longest_distance = distance;
            }
            if (distance <= largest_near_distance && length > near_length) {
                near_length = length;
                near_distance = distance;
            }
        }
        if (length >= limit) {
            // q and p agree as far as the walk compares: p replaces q.
            *lower = pair[0];
            *higher = pair[1];
            break;
        }
        if (there[length] < here[length]) {
            *lower = entry;
            lower = &pair[1];
            entry = *lower;
            lower_length = length;
        } else {
            *higher = entry;
            higher = &pair[0];
            entry = *higher;
            higher_length = length;
        }
    }
    if (finds) {
        found->near_length = near_length >= shortest_match ? near_length : 0;
        found->near_distance = near_distance;
        found->longest_length = longest_length;
        found->longest_distance = longest_distance;
    }
}

}  // namespace ravelin::strong_levels

#endif  // RAVELIN_MATCH_TREE_H
