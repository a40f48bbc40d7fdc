// Level 3: lazy matching over hash chains.
//
// At a position the chains give the longest near match and the longest
// overall; the one that is cheaper at its exact price is the match there,
// where a shorter match is charged for the bytes it leaves to the rest of
// the parse at `rate` eighths of a byte each (what the parse spends on a
// byte, about). Before that match is taken, the next position is searched
// too, up to `deferrals` times, and its match, behind one literal of 1 or 2
// bytes, takes the place of the current one when it is cheaper by the same
// measure.
#include "lib/codec/match_chains.h"

namespace ravelin::strong_levels {

namespace {

struct lazy_match {
    uint32_t length;  // 0 for no match
    uint32_t distance;
    uint32_t price;  // bytes of its token
};

// Whether covering `extra` more bytes at a price of `price_b` beats
// `price_a`: the bytes that a shorter match leaves are valued at `rate`
// eighths of a byte each, what the parse goes on to spend on them.
inline bool cheaper(uint32_t price_b, uint32_t price_a, uint32_t extra,
                    uint32_t rate)
{
    return 8 * price_b < 8 * price_a + rate * extra;
}

// The better of the two matches at p (p + 3 <= n); one that reaches nice is
// extended to its whole length.
lazy_match find_match(match_chains& c, uint32_t p, uint32_t rate)
{
    match_candidates found;
    find_chained(c, p, &found);
    lazy_match best{0, 0, 0};
    if (found.near_length != 0)
        best = {found.near_length, found.near_distance,
                near_price(found.near_length)};
    if (match_value(found.longest_length, found.longest_distance) > 0) {
        const uint32_t price =
            match_price(found.longest_length, found.longest_distance);
        if (best.length == 0 ||
            cheaper(price, best.price, found.longest_length - best.length,
                    rate))
            best = {found.longest_length, found.longest_distance, price};
    }
    if (best.length == c.nice)
        best.length += count_common(c.in + p + best.length,
                                    c.in + p + best.length - best.distance,
                                    c.n - p - best.length);
    return best;
}

// Whether a literal at p (literal_price bytes) and then `next` at p + 1
// beat `now` at p.
inline bool better_later(const lazy_match& now, const lazy_match& next,
                         uint32_t literal_price, uint32_t rate)
{
    if (next.length == 0)
        return false;
    const uint32_t end_now = now.length;
    const uint32_t end_next = 1 + next.length;
    if (end_next >= end_now)
        return cheaper(literal_price + next.price, now.price,
                       end_next - end_now, rate);
    return 8 * (literal_price + next.price) + rate * (end_now - end_next) <
           8 * now.price;
}

}  // namespace

int32_t compress_lazy(const uint8_t* in, uint32_t n, uint8_t* out,
                      const lazy_params& params, strong_arena& arena)
{
    match_chains c = start_chains(arena, in, n, params.depth, params.nice);
    token_writer w{out, in, 0};
    uint32_t p = 2;  // positions 0 and 1 are literals of the first run
    while (n - p >= shortest_match) {
        lazy_match now = find_match(c, p, params.rate);
        if (now.length == 0) {
            ++p;
            continue;
        }
        for (uint32_t put_off = 0;
             put_off < params.deferrals && now.length < params.nice &&
             n - (p + 1) >= shortest_match;
             ++put_off) {
            const lazy_match next = find_match(c, p + 1, params.rate);
            const uint32_t pending = p - w.anchor;
            const uint32_t literal_price =
                pending % longest_literal_run == 0 ? 2 : 1;
            if (!better_later(now, next, literal_price, params.rate))
                break;
            now = next;
            ++p;
        }
        write_match(w, p, now.length, now.distance);
        p += now.length;
    }
    return finish_block(w, out, n);
}

}  // namespace ravelin::strong_levels
