// Levels 3 and 4: lazy matching over hash chains.
//
// Every position goes into a chain of the earlier positions with the same
// three-byte hash, newest first. At a position the chain is searched for the
// match that saves the most bytes at its exact price (a far match must beat
// the near ones by its two extra bytes). Before that match is taken, the
// next position is searched too, up to `deferrals` times: when a match
// there saves more than one byte over the current one, the current byte
// goes out as a literal (one byte) and the later match takes its place.
#include "codec/strong_levels.h"

namespace strong_levels {

namespace {

struct match_chain {
    uint32_t* head;   // 1 << head_bits entries, cleared per call
    uint32_t* chain;  // per ring position, the entry before it
    uint32_t head_bits;
    const uint8_t* in;
    uint32_t n;
    uint32_t inserted;  // positions below this are in their chains
};

struct lazy_match {
    uint32_t length;
    uint32_t distance;
    int32_t value;  // bytes saved, see match_value; 0 for no match
};

// Puts position p (p + 3 <= n) at the head of its chain; the entry that
// was there before it.
inline uint32_t insert_position(match_chain& c, uint32_t p)
{
    uint32_t* const bucket = &c.head[head_hash(c.in, p, c.n, c.head_bits)];
    const uint32_t before = *bucket;
    c.chain[p & window_mask] = before;
    *bucket = p + 1;
    return before;
}

// Puts the positions from c.inserted up to end - 1 in their chains.
inline void insert_up_to(match_chain& c, uint32_t end)
{
    for (; c.inserted < end && c.n - c.inserted >= shortest_match; ++c.inserted)
        insert_position(c, c.inserted);
    if (c.inserted < end)
        c.inserted = end;
}

// The best match at p (p + 3 <= n), after putting every position up to p in
// its chain. Lengths are compared up to nice; a match that reaches nice is
// taken at once and extended to its whole length.
lazy_match find_match(match_chain& c, uint32_t p, const lazy_params& params)
{
    insert_up_to(c, p);
    uint32_t entry = insert_position(c, p);
    c.inserted = p + 1;
    const uint8_t* const here = c.in + p;
    const uint32_t limit = c.n - p < params.nice ? c.n - p : params.nice;
    const uint32_t lowest = p >= largest_distance ? p + 1 - largest_distance : 1;
    lazy_match best{0, 0, 0};
    for (uint32_t left = params.depth; left != 0 && entry >= lowest; --left) {
        const uint32_t q = entry - 1;
        entry = c.chain[q & window_mask];
        const uint8_t* const there = c.in + q;
        // Entries come newest first, every near one before every far one,
        // and a far match saves less than a near one of the same length: a
        // candidate can win only by being longer than the best so far.
        if (best.length != 0 && there[best.length] != here[best.length])
            continue;
        const uint32_t length = count_common(here, there, limit);
        const int32_t value = match_value(length, p - q);
        if (value > best.value)
            best = {length, p - q, value};
        if (length >= limit)
            break;
    }
    if (best.length == params.nice)
        best.length += count_common(here + best.length,
                                    here + best.length - best.distance,
                                    c.n - p - best.length);
    return best;
}

}  // namespace

int32_t compress_lazy(const uint8_t* in, uint32_t n, uint8_t* out,
                      const lazy_params& params)
{
    strong_arena& arena = thread_arena();
    match_chain c{arena.head, arena.lazy.chain, head_bits_for(n), in, n, 0};
    memset(c.head, 0, sizeof(uint32_t) << c.head_bits);
    token_writer w{out, in, 0};
    uint32_t p = 2;  // positions 0 and 1 are literals of the first run
    while (n - p >= shortest_match) {
        lazy_match now = find_match(c, p, params);
        if (now.value <= 0) {
            ++p;
            continue;
        }
        for (uint32_t put_off = 0;
             put_off < params.deferrals && now.length < params.nice &&
             n - (p + 1) >= shortest_match;
             ++put_off) {
            const lazy_match next = find_match(c, p + 1, params);
            if (next.value <= now.value + 1)
                break;
            now = next;
            ++p;
        }
        write_match(w, p, now.length, now.distance);
        p += now.length;
    }
    return finish_block(w, out, n);
}

}  // namespace strong_levels
