// The block decoder: one pass over the tokens, bulk moves and bounds tested
// once per two steps wherever the buffers leave room for them, and an exact
// path near the ends of either buffer that tests every token.
#include "codec.h"

#include <stddef.h>
#include <string.h>

// Branch hints for the layout of the fast loop: the common token falls
// through, the rare cases jump out of line.
#define DECODER_LIKELY(x) __builtin_expect(!!(x), 1)
#define DECODER_UNLIKELY(x) __builtin_expect(!!(x), 0)

// The fast loop's pieces are forced inline: called as functions they cost
// the loop a third of its speed or more, and the compilers' size limits
// otherwise leave some out (g++ 12 the level-2 step once it grows, clang 14
// the level-2 step and the pattern copy).
#if defined(__GNUC__)
#define DECODER_INLINE inline __attribute__((always_inline))
#else
#define DECODER_INLINE inline
#endif

namespace {

// Room that a literal run's bulk move needs: 16 bytes, 32 for a longer run.
constexpr size_t literal_move = 32;
// Room beyond a match's own bytes that its 8- and 16-byte moves may spill
// into.
constexpr size_t match_spill = 16;

// Per control byte, what a match token takes from it: the high bits of
// distance - 1 and the length of a short match. Looked up rather than
// computed, as the fast loop is bound by its arithmetic.
struct control_tables {
    uint16_t raw_high[256];
    uint8_t short_length[256];
};

constexpr control_tables make_control_tables()
{
    control_tables t{};
    for (int c = 0; c < 256; ++c) {
        t.raw_high[c] = uint16_t((c & 31) << 8);
        t.short_length[c] = uint8_t((c >> 5) + 2);
    }
    return t;
}

constexpr control_tables control_info = make_control_tables();

DECODER_INLINE void move8(uint8_t* to, const uint8_t* from)
{
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

DECODER_INLINE void move16(uint8_t* to, const uint8_t* from)
{
    uint8_t v[16];
    memcpy(v, from, 16);
    memcpy(to, v, 16);
}

// Byte-at-a-time match copy in increasing order: the meaning of a match,
// also where it reads bytes that it has just written.
inline void copy_match_exact(uint8_t* op, const uint8_t* from, size_t len)
{
    for (size_t k = 0; k < len; ++k)
        op[k] = from[k];
}

// An 8-byte word holding the d bytes at from repeated (d from 1 to 7).
// Reads from[0 .. 7]; the bytes past from[d - 1] are masked off.
DECODER_INLINE uint64_t repeat_pattern(const uint8_t* from, size_t d)
{
    // Bytes d and up of a little-endian load are cleared, then the d bytes
    // are spread up the word by a multiply whose terms never overlap.
    static const uint64_t keep[8] = {
        0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF,
        0xFFFFFFFFFFFFFF};
    static const uint64_t spread[8] = {
        0, 0x0101010101010101, 0x0001000100010001, 0x0001000001000001,
        0x0000000100000001, 0x0000010000000001, 0x0001000000000001,
        0x0100000000000001};
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t w;
    memcpy(&w, from, 8);
    return (w & keep[d]) * spread[d];
#else
    uint8_t v[8];
    for (size_t k = 0; k < 8; ++k)
        v[k] = from[k % d];
    uint64_t w;
    memcpy(&w, v, 8);
    (void)keep;
    (void)spread;
    return w;
#endif
}

// A match at distance 1 to 7 by stores of its repeating word, each step a
// whole number of periods; past 16 bytes by 16-byte stores of a repeating
// vector, read back from the first periods once they are written. Writes
// op[0 .. len + 15] at most.
DECODER_INLINE void copy_match_short_distance(uint8_t* op, size_t dist,
                                             size_t len)
{
    static const uint8_t step[8] = {0, 8, 8, 6, 8, 5, 6, 7};
    static const uint8_t wide_step[8] = {0, 16, 16, 15, 16, 15, 12, 14};
    const uint64_t pattern = repeat_pattern(op - dist, dist);
    const size_t advance = step[dist];
    uint8_t* const end = op + len;
    memcpy(op, &pattern, 8);
    memcpy(op + advance, &pattern, 8);
    if (len <= 2 * advance)
        return;
    // Three words make at least the first 18 bytes periodic.
    memcpy(op + 2 * advance, &pattern, 8);
    uint8_t wide[16];
    memcpy(wide, op, 16);
    const size_t wide_advance = wide_step[dist];
    op += wide_advance;
    while (op < end) {
        memcpy(op, wide, 16);
        op += wide_advance;
    }
}

// A match at distance 8 or more by 16-byte moves when its distance allows,
// 8-byte ones otherwise: each move reads only bytes that are final, since
// its source ends at or before its destination's start. Writes
// op[0 .. len + 15] at most.
DECODER_INLINE void copy_match_far(uint8_t* op, const uint8_t* from,
                                  size_t dist, size_t len)
{
    uint8_t* const end = op + len;
    if (dist >= 16) {
        do {
            move16(op, from);
            op += 16;
            from += 16;
        } while (op < end);
        return;
    }
    do {
        move8(op, from);
        op += 8;
        from += 8;
    } while (op < end);
}

// Reads a level-2 length extension onto len: bytes of 255 go on, the first
// byte below 255 ends it. Stops once len passes room, as such a match cannot
// fit; len stays below room + 256. Returns false when the block ends first.
inline bool read_long_extension(const uint8_t*& ip, const uint8_t* in_end,
                                size_t& len, size_t room)
{
    uint32_t e;
    do {
        if (ip == in_end)
            return false;
        e = *ip++;
        len += e;
    } while (e == 255 && len <= room);
    return true;
}

// A match by the bulk moves, which may write up to 15 bytes past its end.
inline void copy_match_bulk(uint8_t* op, size_t dist, size_t len)
{
    if (dist >= 8)
        copy_match_far(op, op - dist, dist, len);
    else
        copy_match_short_distance(op, dist, len);
}

// Appends a match of len bytes from dist back, with moves that may spill
// when the output has room for them. Near the end of the output only the
// last match_spill bytes go byte by byte: the bulk moves for the bytes
// before them spill into those bytes alone, which the exact copy then
// writes in order.
inline void copy_match(uint8_t* op, size_t dist, size_t len, size_t room)
{
    if (room >= len + match_spill) {
        copy_match_bulk(op, dist, len);
        return;
    }
    size_t done = 0;
    if (len > 2 * match_spill) {
        done = len - match_spill;
        copy_match_bulk(op, dist, done);
    }
    copy_match_exact(op + done, op + done - dist, len - done);
}

// Decodes the match token of control, whose further bytes start at ip,
// testing every bound: the token's own bytes against the end of the block,
// then its length against the output room, then its distance against the
// bytes produced. Advances ip and op; returns false to reject the block.
template <int level>
inline bool decode_match(uint32_t control, const uint8_t*& ip,
                         const uint8_t* in_end, const uint8_t* out_start,
                         uint8_t*& op, const uint8_t* out_end)
{
    const size_t room = size_t(out_end - op);
    size_t len = (control >> 5) + 2;
    if (len == 9) {
        if (level == 1) {
            if (ip == in_end)
                return false;
            len += *ip++;
        } else if (!read_long_extension(ip, in_end, len, room)) {
            return false;
        }
    }
    if (ip == in_end)
        return false;
    size_t dist = ((control & 31) << 8) + *ip++ + 1;
    // Low five bits 31 with distance byte 255 is the far escape.
    if (level == 2 && dist == 8192) {
        if (size_t(in_end - ip) < 2)
            return false;
        dist += size_t(ip[0]) << 8 | ip[1];
        ip += 2;
    }
    if (len > room)
        return false;
    if (dist > size_t(op - out_start))
        return false;
    copy_match(op, dist, len, room);
    op += len;
    return true;
}

// Input bytes that one step of the fast loop may take: a literal run (a
// control byte and up to 32 bytes, read by 16-byte moves), then a match
// token of up to 5 bytes, and one to spare.
constexpr size_t step_input = 1 + literal_move + 5 + 2;
// Output room for one step: a literal run of up to 32 bytes, then a match
// of up to 264 bytes (one extension byte) with its moves' spill.
constexpr size_t step_output = literal_move + 264 + match_spill;
// The fast loop takes two steps between its bound tests.
constexpr size_t fast_input_margin = 2 * step_input;
constexpr size_t fast_output_margin = 2 * step_output;

// Distance - 1 of a match whose distance byte is at in[ip], with the far
// escape at level 2; moves ip past the distance bytes. The caller has made
// sure that they are there.
template <int level>
DECODER_INLINE size_t read_raw_distance(uint32_t control, const uint8_t* in,
                                        size_t& ip)
{
    size_t raw = size_t(control_info.raw_high[control]) | in[ip];
    ip += 1;
    // Low five bits 31 with distance byte 255 is the far escape.
    if (level == 2 && DECODER_UNLIKELY(raw == 8191)) {
        raw += size_t(in[ip]) << 8 | in[ip + 1];
        ip += 2;
    }
    return raw;
}

// What one step of the fast loop ends with.
enum step_end { step_rejected, step_done, step_unbounded };

// One step of the fast loop: a literal run or a match, and a match directly
// after a literal run, with no bound test but the distance one; the caller
// makes sure that both buffers keep their margins. Positions are indices,
// so that every access is a base-plus-index address. step_unbounded: a
// level-2 match with a long extension went through the careful decoder and
// may have used up the margins.
template <int level>
DECODER_INLINE step_end decode_step(const uint8_t* const in, size_t& ip,
                                    size_t in_len, uint8_t* const out,
                                    size_t& produced, size_t maxout)
{
    uint32_t control = in[ip];
    if (control < 32) {
        const size_t n = control + 1;
        move16(out + produced, in + ip + 1);
        if (DECODER_UNLIKELY(n > 16))
            move16(out + produced + 16, in + ip + 17);
        produced += n;
        ip += n + 1;
        // A match nearly always follows: the step's margins cover it.
        control = in[ip];
        if (DECODER_UNLIKELY(control < 32))
            return step_done;
    }
    if (DECODER_LIKELY(control < 0xE0)) {
        // A short match; raw = distance - 1.
        ip += 1;
        const size_t raw = read_raw_distance<level>(control, in, ip);
        if (DECODER_UNLIKELY(raw >= produced))
            return step_rejected;
        const size_t len = control_info.short_length[control];
        if (DECODER_LIKELY(raw >= 7))
            move8(out + produced, out + (produced - raw - 1));
        else
            copy_match_short_distance(out + produced, raw + 1, len);
        produced += len;
        return step_done;
    }
    // A level-2 extension longer than one byte: the careful decoder tests
    // each byte against the end of the block and the sum against the output
    // room.
    if (level == 2 && DECODER_UNLIKELY(in[ip + 1] == 255)) {
        const uint8_t* p = in + ip + 1;
        uint8_t* op = out + produced;
        if (!decode_match<level>(control, p, in + in_len, out, op,
                                 out + maxout))
            return step_rejected;
        ip = size_t(p - in);
        produced = size_t(op - out);
        return step_unbounded;
    }
    // One extension byte: len <= 264.
    const size_t len = size_t(in[ip + 1]) + 9;
    ip += 2;
    const size_t raw = read_raw_distance<level>(control, in, ip);
    if (DECODER_UNLIKELY(raw >= produced))
        return step_rejected;
    if (DECODER_LIKELY(raw >= 15)) {
        // Two 16-byte moves whatever the length, so that the common lengths
        // of 9 to 32 take no loop; the step's output margin holds their
        // spill.
        uint8_t* op = out + produced;
        const uint8_t* from = op - raw - 1;
        move16(op, from);
        move16(op + 16, from + 16);
        if (DECODER_UNLIKELY(len > 32))
            copy_match_far(op + 32, from + 32, raw + 1, len - 32);
    } else if (raw >= 7) {
        copy_match_far(out + produced, out + produced - raw - 1, raw + 1,
                       len);
    } else {
        copy_match_short_distance(out + produced, raw + 1, len);
    }
    produced += len;
    return step_done;
}

// The fast loop: two steps at a time while both buffers keep the margins
// of two steps. Returns false when a token is rejected; otherwise stops at
// a control byte once either margin is used up, with *ip_at and
// *produced_at moved past the tokens decoded.
template <int level>
bool decode_fast(const uint8_t* const in, size_t* ip_at, size_t in_len,
                 uint8_t* const out, size_t* produced_at, size_t maxout)
{
    size_t ip = *ip_at;
    size_t produced = *produced_at;
    const size_t in_limit = in_len - fast_input_margin;
    const size_t out_limit = maxout - fast_output_margin;
    step_end end = step_done;
    do {
        end = decode_step<level>(in, ip, in_len, out, produced, maxout);
        if (DECODER_UNLIKELY(end != step_done))
            continue;
        end = decode_step<level>(in, ip, in_len, out, produced, maxout);
    } while (end != step_rejected && ip <= in_limit && produced <= out_limit);
    *ip_at = ip;
    *produced_at = produced;
    return end != step_rejected;
}

// Decodes the tokens after the first literal run. ip points at a control
// byte or at the end of the block. The fast loop runs wherever both buffers
// keep their margins, the careful one token at a time elsewhere.
template <int level>
int32_t decode_tokens(const uint8_t* const in, size_t ip, const size_t in_len,
                      uint8_t* const out, size_t produced, const size_t maxout)
{
    for (;;) {
        if (in_len - ip >= fast_input_margin &&
            maxout - produced >= fast_output_margin) {
            if (!decode_fast<level>(in, &ip, in_len, out, &produced, maxout))
                return 0;
        }
        if (ip == in_len)
            return int32_t(produced);
        // Careful token: every bound tested.
        const uint8_t* p = in + ip;
        uint8_t* op = out + produced;
        const uint32_t control = *p++;
        if (control >= 32) {
            if (!decode_match<level>(control, p, in + in_len, out, op,
                                     out + maxout))
                return 0;
        } else {
            const size_t n = control + 1;
            if (n > maxout - produced)
                return 0;
            if (n > in_len - size_t(p - in))
                return 0;
            memcpy(op, p, n);
            op += n;
            p += n;
        }
        ip = size_t(p - in);
        produced = size_t(op - out);
    }
}

}  // namespace

int32_t decompress_block(const void* input, uint32_t length, void* output,
                         uint32_t maxout)
{
    if (length == 0)
        return 0;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    const uint32_t level = (in[0] >> 5) + 1u;
    if (level > 2)
        return 0;
    // The first token is a literal run whatever the level: bits 7-5 of
    // byte 0 are the level marker, not a length code.
    const uint32_t n = (in[0] & 31u) + 1;
    if (n > maxout)
        return 0;
    if (n > length - 1)
        return 0;
    memcpy(out, in + 1, n);
    if (level == 1)
        return decode_tokens<1>(in, 1 + n, length, out, n, maxout);
    return decode_tokens<2>(in, 1 + n, length, out, n, maxout);
}
