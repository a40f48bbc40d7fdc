// Levels 5 to 9: an optimal parse over hash chains or a binary tree.
//
// The parse goes forward over the positions of a segment and keeps, for
// every position, the cheapest way found to reach it, priced exactly as the
// block will be written. Each position offers a literal and, from its
// search, a near match and the longest match at every length up to theirs.
// The cost of a literal depends on the open literal run: 1 byte, or 2 when
// it opens a run (after a match, or after 32 literals). So the state of a
// position is its cost and the run's length, kept together in one key:
//   key = cost << 6 | t, t = run length 1 to 31, or 32 when the next
//   literal opens a run (after a match, or a full run).
// Only the smallest key is kept. That loses nothing: for the same bytes
// still to come, a run with more free slots never pays more control bytes,
// and states whose costs differ pay at most one control byte apart in the
// literals before their next match, so a state one byte cheaper never ends
// up dearer.
//
// A segment ends after segment_positions positions, or at a match of
// `nice` bytes or more, which is taken at once; its cheapest path is then
// written out, and the next segment starts from the run state that the
// written literals leave.
#include "lib/codec/match_chains.h"

namespace ravelin::strong_levels {

namespace {

constexpr uint32_t unreached = 0xFFFFFFFF;
constexpr uint32_t opens_run = longest_literal_run;

// The key at the start of a segment, after `pending` literals since the
// last match (or the block's start), at cost 0.
uint32_t start_key(uint32_t pending)
{
    return pending == 0 ? opens_run : (pending - 1) % longest_literal_run + 1;
}

// The key after one more literal: t = 32 pays a control byte and opens a
// run of 1, otherwise the run grows by one (to 32, a full run).
inline uint32_t literal_key(uint32_t key)
{
    return (key & 63) == opens_run ? key + (2u << 6) - (opens_run - 1)
                                   : key + (1u << 6) + 1;
}

inline void offer(parse_node* nodes, uint32_t k, uint32_t key,
                  uint32_t distance, uint32_t length)
{
    if (key < nodes[k].key)
        nodes[k] = {key, distance, length};
}

// Offers the lengths from `shortest` to `longest` of one match. The price
// is the same for a whole tier of lengths (3 to 8, 9 to 263, then 255 more
// a tier), so each tier is one loop.
inline void offer_lengths(parse_node* nodes, uint32_t j, uint32_t base,
                          uint32_t shortest, uint32_t longest,
                          uint32_t distance, bool far)
{
    const uint32_t extra = far ? 2u << 6 : 0;
    for (uint32_t m = shortest; m <= longest;) {
        const uint32_t tier_end =
            m < shortest_long_match
                ? shortest_long_match - 1
                : m + (extension_continues - 1) -
                      (m - shortest_long_match) % extension_continues;
        const uint32_t stop = tier_end < longest ? tier_end : longest;
        const uint32_t key = base + extra + (near_price(m) << 6);
        for (; m <= stop; ++m)
            offer(nodes, j + m, key, distance, m);
    }
}

// Offers the position's matches: the near one's lengths at near prices,
// and beyond them the longest match's at its prices (far ones from 5
// bytes).
inline void offer_matches(parse_node* nodes, uint32_t j,
                          const match_candidates& c)
{
    const uint32_t base = (nodes[j].key & ~63u) + opens_run;
    offer_lengths(nodes, j, base, shortest_match, c.near_length,
                  c.near_distance, false);
    if (c.longest_length <= c.near_length)
        return;
    const bool far = c.longest_distance > largest_near_distance;
    uint32_t shortest = c.near_length + 1;
    if (shortest < shortest_match)
        shortest = shortest_match;
    if (far && shortest < shortest_far_match)
        shortest = shortest_far_match;
    offer_lengths(nodes, j, base, shortest, c.longest_length,
                  c.longest_distance, far);
}

// Writes the cheapest path to node `end` of the segment that starts at
// input position s: the path is walked back from its end, turned around in
// place, then written forward.
void write_path(parse_node* nodes, uint32_t end, uint32_t s, token_writer& w)
{
    uint32_t next_length = 0, next_distance = 0;
    for (uint32_t k = end; k > 0;) {
        const uint32_t length = nodes[k].length;
        const uint32_t distance = nodes[k].distance;
        nodes[k].length = next_length;
        nodes[k].distance = next_distance;
        next_length = length;
        next_distance = distance;
        k -= length;
    }
    nodes[0].length = next_length;
    nodes[0].distance = next_distance;
    for (uint32_t k = 0; k < end; k += nodes[k].length)
        if (nodes[k].distance != 0)
            write_match(w, s + k, nodes[k].length, nodes[k].distance);
}

// The two finders behind one shape: find_matches puts position p in the
// finder and returns its matches, skip_positions puts in the positions from
// `from` up to end - 1 without a search.
inline void find_matches(match_tree& t, uint32_t p, match_candidates* found)
{
    insert_position<true>(t, p, found);
}

inline void skip_positions(match_tree& t, uint32_t from, uint32_t end)
{
    for (uint32_t p = from; p < end && t.n - p >= shortest_match; ++p)
        insert_position<false>(t, p, nullptr);
}

inline void find_matches(match_chains& c, uint32_t p, match_candidates* found)
{
    find_chained(c, p, found);
}

// The chains take skipped positions at the next search, all at once.
inline void skip_positions(match_chains&, uint32_t, uint32_t) {}

// Parses the segment from position s; returns where the next one starts.
template <typename finder>
uint32_t parse_segment(finder& f, const optimal_params& params,
                       parse_node* nodes, uint32_t s, token_writer& w)
{
    const uint32_t n = f.n;
    const uint32_t end = n - s < segment_positions ? n : s + segment_positions;
    nodes[0] = {start_key(s - w.anchor), 0, 0};
    uint32_t ready = 0;  // nodes[0 .. ready] hold a key
    for (uint32_t j = 0;; ++j) {
        const uint32_t i = s + j;
        if (i == end) {
            write_path(nodes, j, s, w);
            return i;
        }
        if (ready == j)
            nodes[++ready].key = unreached;
        offer(nodes, j + 1, literal_key(nodes[j].key), 0, 1);
        if (n - i < shortest_match)
            continue;
        // A position whose next one an earlier match already reaches for
        // no more is inside that match (a literal never gets there so
        // cheaply): the faster levels leave it unsearched.
        if (params.prunes && nodes[j + 1].key >> 6 <= nodes[j].key >> 6) {
            skip_positions(f, i, i + 1);
            continue;
        }
        match_candidates c;
        find_matches(f, i, &c);
        if (c.longest_length >= params.nice) {
            // Taken at once, at its whole length; the positions inside it
            // still go into the finder.
            write_path(nodes, j, s, w);
            const uint32_t from = i - c.longest_distance;
            const uint32_t length =
                c.longest_length + count_common(f.in + i + c.longest_length,
                                                f.in + from + c.longest_length,
                                                n - i - c.longest_length);
            write_match(w, i, length, c.longest_distance);
            skip_positions(f, i + 1, i + length);
            return i + length;
        }
        // Lengths are below nice, so j + length stays inside the nodes.
        while (ready < j + c.longest_length)
            nodes[++ready].key = unreached;
        offer_matches(nodes, j, c);
    }
}

// Positions 0 and 1 are literals of the first run; they are sources of
// matches only.
template <typename finder>
int32_t parse_block(finder& f, const optimal_params& params,
                    parse_node* nodes, uint8_t* out)
{
    skip_positions(f, 0, 2);
    token_writer w{out, f.in, 0};
    for (uint32_t s = 2; s < f.n;)
        s = parse_segment(f, params, nodes, s, w);
    return finish_block(w, out, f.n);
}

}  // namespace

int32_t compress_optimal(const uint8_t* in, uint32_t n, uint8_t* out,
                         const optimal_params& params, strong_arena& arena)
{
    if (params.chained) {
        match_chains c = start_chains(arena, in, n, params.depth, params.nice);
        return parse_block(c, params, arena.nodes, out);
    }
    match_tree t{arena.head,   arena.tree,  head_bits_for(n), in, n,
                 params.depth, params.nice};
    memset(t.head, 0, sizeof(uint32_t) << t.head_bits);
    return parse_block(t, params, arena.nodes, out);
}

}  // namespace ravelin::strong_levels
