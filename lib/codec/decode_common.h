// The pieces of the block decoder that the single-block and the multi-block
// decoder share: the careful code, which tests every bound before it
// writes, the copies, and the zone in which the multi-block decoder's lanes
// run.
//
// Both decoders give every block the same result, and an accepted block the
// same bytes in output[0 .. result - 1]: each decodes the block's tokens
// exactly. They do not leave the same bytes past the result inside the
// capacity, nor after a rejection: their moves write scratch bytes past a
// token's end that the next tokens overwrite, each decoder the moves it
// runs fastest (the single stream, one 8-byte move for a short match; the
// lanes, one 16- or 32-byte move for every token, move_token). Keeping
// those bytes alike cost the single-block decoder 4 to 10% of its speed.
//
// In the zone (see in_zone), a token whose copy one move can do (a literal
// run, or a match of at most 32 bytes whose distance is at least its length
// and at most the bytes produced) reads 32 bytes from its source, then
// writes the first 16 of them at the output position, or all 32 when the
// token is longer than 16 bytes (move_token). Any other token in the zone,
// and every token outside it, goes through the careful code or the
// single-stream loop (decode_tokens).
#ifndef RAVELIN_DECODE_COMMON_H
#define RAVELIN_DECODE_COMMON_H

#include "lib/codec/block_format.h"
#include "lib/codec/codec.h"
#include "lib/common/bits.h"

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The fast loops' pieces are forced inline: called as functions they cost
// the loop a third of its speed or more, and the compilers' size limits
// otherwise leave some out (g++ 12 the format-2 step once it grows, clang 14
// the format-2 step and the pattern copy). The hints are the library's own
// (lib/common/bits.h).

namespace ravelin::decode_common {

// The most bytes a decoder produces from one block: its count is an
// int32_t, and a negative one would read as a failure code.
constexpr uint32_t largest_decoded_block = 0x7FFFFFFF;

// Room beyond a match's own bytes that the careful code's 8- and 16-byte
// moves may spill into.
constexpr size_t match_spill = 16;

// The zone's move and the margins it needs: a token at input index ip reads
// at most ip[0 .. 32] (a control byte and a 32-byte move; a match token's
// five bytes lie inside that), and writes output[produced .. produced + 31].
// The multi-block decoder reads a literal run as a match whose distance is
// 32 plus the byte where a match's distance byte would be (the run's last
// byte), 32 to 287, so that the run passes a match's tests without a mask:
// the zone needs 287 bytes of history.
constexpr size_t zone_move = 32;
constexpr size_t zone_input_margin = zone_move + 1;
constexpr size_t zone_output_margin = zone_move;
constexpr size_t literal_distance = zone_move;
constexpr size_t zone_history = literal_distance + 255;

// True when the token at ip, with produced bytes written, lies in the zone.
// Written so that no sum can wrap: ip <= in_len and produced <= maxout.
RAVELIN_FORCE_INLINE bool in_zone(size_t ip, size_t in_len, size_t produced,
                                  size_t maxout)
{
    return in_len - ip >= zone_input_margin && produced >= zone_history &&
           maxout - produced >= zone_output_margin;
}

// Per control byte, what a match token takes from it: the high bits of its
// distance (plus one, the distance's own offset) and the length of a short
// match. Looked up rather than computed, as the fast loops are bound by
// their arithmetic.
struct control_tables {
    uint16_t distance_high[256];
    uint8_t short_length[256];
};

constexpr control_tables make_control_tables()
{
    control_tables t{};
    for (int c = 0; c < 256; ++c) {
        t.distance_high[c] = uint16_t(((c & low_bits_mask) << 8) + 1);
        t.short_length[c] =
            uint8_t((c >> length_code_shift) + match_length_bias);
    }
    return t;
}

constexpr control_tables control_info = make_control_tables();

RAVELIN_FORCE_INLINE void move8(uint8_t* to, const uint8_t* from)
{
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

RAVELIN_FORCE_INLINE void move16(uint8_t* to, const uint8_t* from)
{
    uint8_t v[16];
    memcpy(v, from, 16);
    memcpy(to, v, 16);
}

// The zone's move for a token of len bytes (1 to 32): reads from[0 .. 31],
// then writes to[0 .. 15], and to[16 .. 31] as well when len > 16. Without
// a branch: the upper half goes to to + 16 for a long token, and to to
// itself for a short one, where the lower half then covers it. Writing 16
// bytes where 16 do keeps later loads of those bytes within one store,
// which the processor can forward.
RAVELIN_FORCE_INLINE
void move_token(uint8_t* to, const uint8_t* from, size_t len)
{
#if defined(__SSE2__)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + ((len - 1) & 16)), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
#else
    uint8_t v[32];
    memcpy(v, from, 32);
    memcpy(to, v, len > 16 ? 32 : 16);
#endif
}

// The 16-bit far distance, high byte first.
RAVELIN_FORCE_INLINE size_t load_be16(const uint8_t* p)
{
    return size_t(p[0]) << 8 | p[1];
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
RAVELIN_FORCE_INLINE uint64_t repeat_pattern(const uint8_t* from, size_t d)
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
RAVELIN_FORCE_INLINE void copy_match_short_distance(uint8_t* op, size_t dist,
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
RAVELIN_FORCE_INLINE void copy_match_far(uint8_t* op, const uint8_t* from,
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

// Reads a format-2 length extension onto len: bytes of 255 go on, the first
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
    } while (e == extension_continues && len <= room);
    return true;
}

// A match by the bulk moves, which may write up to 15 bytes past its end.
RAVELIN_FORCE_INLINE void copy_match_bulk(uint8_t* op, size_t dist, size_t len)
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
    size_t len = (control >> length_code_shift) + match_length_bias;
    if (len == shortest_long_match) {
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
    size_t dist = ((control & low_bits_mask) << 8) + *ip++ + 1;
    // Low five bits 31 with distance byte 255 is the far escape.
    if (level == 2 && dist == far_distance_base) {
        if (size_t(in_end - ip) < 2)
            return false;
        dist += load_be16(ip);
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

// One token by the careful code, at in[ip] with produced bytes written:
// every bound tested, exact copies wherever a move could pass a buffer's
// end. Returns false to reject the block.
template <int level>
inline bool decode_careful_token(const uint8_t* in, size_t& ip, size_t in_len,
                                 uint8_t* out, size_t& produced, size_t maxout)
{
    const uint8_t* p = in + ip;
    uint8_t* op = out + produced;
    const uint32_t control = *p++;
    if (control >= first_match_control) {
        if (!decode_match<level>(control, p, in + in_len, out, op,
                                 out + maxout))
            return false;
    } else {
        const size_t n = control + 1;
        if (n > maxout - produced)
            return false;
        if (n > in_len - size_t(p - in))
            return false;
        memcpy(op, p, n);
        op += n;
        p += n;
    }
    ip = size_t(p - in);
    produced = size_t(op - out);
    return true;
}

// What decode_careful_until_zone returns when it stops at a token in the
// zone; any other value is the block's result.
constexpr int32_t reached_zone = -1;

// Careful tokens from ip on until the block ends (its result), a token is
// rejected (0) or the next token lies in the zone (reached_zone).
template <int level>
inline int32_t decode_careful_until_zone(const uint8_t* in, size_t& ip,
                                         size_t in_len, uint8_t* out,
                                         size_t& produced, size_t maxout)
{
    for (;;) {
        if (in_zone(ip, in_len, produced, maxout))
            return reached_zone;
        if (ip == in_len)
            return int32_t(produced);
        if (!decode_careful_token<level>(in, ip, in_len, out, produced,
                                         maxout))
            return 0;
    }
}

// The first token, a literal run whatever the level: bits 7-5 of byte 0 are
// the format marker, not a length code. Returns the block's format, or 0 when
// the block is rejected before anything is written; sets ip and produced
// past the run.
inline int decode_first_run(const uint8_t* in, uint32_t length, uint8_t* out,
                            uint32_t maxout, size_t& ip, size_t& produced)
{
    if (length == 0)
        return 0;
    const uint32_t level = (in[0] >> format_shift) + 1u;
    if (level > 2)
        return 0;
    const uint32_t n = (in[0] & low_bits_mask) + 1;
    if (n > maxout)
        return 0;
    if (n > length - 1)
        return 0;
    memcpy(out, in + 1, n);
    ip = 1 + n;
    produced = n;
    return int(level);
}

// A block position between tokens; ip 0 (never the place of a token, as
// the first run takes at least two bytes) marks a rejected block.
struct token_position {
    size_t ip;
    size_t produced;
};

// The careful code for a token in the zone, out of line: it is rare there,
// and kept inline it would crowd the fast loops' registers. Returns the
// position after the token, or ip 0 when it is rejected.
template <int level>
RAVELIN_NOINLINE_COLD
token_position decode_rare_token(const uint8_t* in, size_t ip,
                                 size_t in_len, uint8_t* out,
                                 size_t produced,
                                 size_t maxout)
{
    if (!decode_careful_token<level>(in, ip, in_len, out, produced, maxout))
        return {0, produced};
    return {ip, produced};
}

// decode_rare_token on the caller's positions: false when the token is
// rejected, otherwise true with ip and produced moved past it.
template <int level>
RAVELIN_FORCE_INLINE bool take_rare_token(const uint8_t* in, size_t& ip,
                                          size_t in_len, uint8_t* out,
                                          size_t& produced, size_t maxout)
{
    const token_position after =
        decode_rare_token<level>(in, ip, in_len, out, produced, maxout);
    if (after.ip == 0)
        return false;
    ip = after.ip;
    produced = after.produced;
    return true;
}

// What one token in the zone ended with: zone_moved when it advanced ip by
// at most 33 (zone_input_margin) and produced by at most 264
// (zone_token_output), zone_careful when it may have advanced them any
// distance, zone_rejected when it was rejected.
enum zone_result { zone_moved, zone_careful, zone_rejected };

// The longest match that the zone decodes without the careful code: 264
// bytes, a format-1 long match, and a format-2 one whose length extension is
// one byte.
constexpr size_t zone_token_output = longest_format1_match;
static_assert(longest_format1_match == longest_one_byte_extension_match + 1,
              "a format-2 match of 264 bytes has one extension byte, 255");

// The copy of a match token in the zone when the 32-byte move can do it:
// at most 32 bytes, a distance of at least the length (so the move's first
// len bytes read only final bytes) and at most the bytes produced. In the
// zone produced >= 32 >= len, so produced - len cannot wrap, while
// dist - len wraps to a huge value when dist < len: one comparison tests
// both distance bounds.
RAVELIN_FORCE_INLINE
bool zone_move_fits(size_t len, size_t dist, size_t produced)
{
    return len <= zone_move && dist - len <= produced - len;
}

// A match token in the zone as the lanes read it: its length, its
// distance and its size in bytes. A format-2 length extension is read as its
// first byte alone; when that is 255 the match is longer than any move and
// goes to the careful code, which reads the rest.
struct zone_match {
    size_t len;
    size_t dist;
    size_t bytes;
};

// Reads the match whose control byte is at p[0]. Short and long matches
// apart, so that every byte of the token has a fixed place on each path and
// a short match's length is known to fit. Reads at most p[0 .. 4], which
// the zone's input margin covers.
template <int level>
RAVELIN_FORCE_INLINE
zone_match read_zone_match(uint32_t control, const uint8_t* p)
{
    zone_match m;
    if (RAVELIN_LIKELY(control < first_long_match_control)) {
        m.len = (control >> length_code_shift) + match_length_bias;
        m.dist = size_t(control_info.distance_high[control]) + p[1];
        m.bytes = 2;
    } else {
        m.len = size_t(p[1]) + shortest_long_match;
        m.dist = size_t(control_info.distance_high[control]) + p[2];
        m.bytes = 3;
    }
    // Low five bits 31 with distance byte 255 is the far escape.
    if (level == 2 && RAVELIN_UNLIKELY(m.dist == far_distance_base)) {
        m.dist += load_be16(p + m.bytes);
        m.bytes += 2;
    }
    return m;
}

// A match in the zone whose copy the 32-byte move cannot do, read as len,
// dist and its token's size in bytes: what decode_match would do with it,
// without its tests against the end of the block, since in the zone the
// token's bytes lie inside it. A format-2 length extension of more than one
// byte (its first byte 255) goes to the careful code.
template <int level>
RAVELIN_FORCE_INLINE zone_result decode_zone_rare(const uint8_t* const in,
                                                  size_t& ip, size_t in_len,
                                                  uint8_t* const out,
                                                  size_t& produced,
                                                  size_t maxout, size_t len,
                                                  size_t dist,
                                                  size_t bytes)
{
    if (level == 2 && RAVELIN_UNLIKELY(in[ip] >= first_long_match_control &&
                                      in[ip + 1] == extension_continues))
        return take_rare_token<level>(in, ip, in_len, out, produced, maxout)
                   ? zone_careful
                   : zone_rejected;
    const size_t room = maxout - produced;
    if (len > room || dist > produced)
        return zone_rejected;
    // With room for their spill, what copy_match does, inline: matches
    // longer than 32 bytes and overlapping ones are one in a hundred
    // tokens, too many for a call.
    if (RAVELIN_LIKELY(room >= len + match_spill)) {
        copy_match_bulk(out + produced, dist, len);
        produced += len;
        ip += bytes;
        return zone_moved;
    }
    copy_match(out + produced, dist, len, room);
    produced += len;
    ip += bytes;
    return zone_careful;
}

// decode_zone_rare out of line, for a match at in[ip] in the zone whose
// copy the 32-byte move cannot do: the multi-block decoder's rare token.
// Returns the position after it, or ip 0 when it is rejected.
template <int level>
RAVELIN_NOINLINE_COLD token_position decode_zone_rare_token(const uint8_t* in,
                                                            size_t ip,
                                                            size_t in_len,
                                                            uint8_t* out,
                                                            size_t produced,
                                                            size_t maxout)
{
    const zone_match m = read_zone_match<level>(in[ip], in + ip);
    if (decode_zone_rare<level>(in, ip, in_len, out, produced, maxout, m.len,
                                m.dist, m.bytes) == zone_rejected)
        return {0, produced};
    return {ip, produced};
}

// One stream: the single-block decoder, which finishes the multi-block
// decoder's blocks too. It is not bound to the zone's moves, since only the
// decoded bytes of the two decoders need agree (see the top): its tokens
// move what the processor does fastest for one stream, and bounds are
// tested once per two steps.

// Input bytes that one step may take: a literal run (a control byte and up
// to 32 bytes, read by 16-byte moves), then a match token of up to 5 bytes,
// and one to spare.
constexpr size_t step_input = 1 + zone_move + 5 + 2;
// Output room for one step: a literal run of up to 32 bytes, then a match
// of up to 264 bytes (one extension byte) with its moves' spill.
constexpr size_t step_output = zone_move + zone_token_output + match_spill;
// Two steps go between the bound tests.
constexpr size_t stream_input_margin = 2 * step_input;
constexpr size_t stream_output_margin = 2 * step_output;

// What one step ends with.
enum step_end { step_rejected, step_done, step_unbounded };

// One step: a literal run or a match, and a match directly after a literal
// run (a match nearly always follows one), with no bound test but the
// distance one; the caller makes sure that both buffers keep the margins of
// a step. Positions are indices, so that every access is a base-plus-index
// address. step_unbounded: the step may have used up the margins (a
// format-2 match with a long extension went through the careful code, or
// full runs went by in a loop of their own).
template <int level>
RAVELIN_FORCE_INLINE step_end decode_stream_step(const uint8_t* const in,
                                                 size_t& ip, size_t in_len,
                                                 uint8_t* const out,
                                                 size_t& produced,
                                                 size_t maxout)
{
    uint32_t control = in[ip];
    if (control < first_match_control) {
        move16(out + produced, in + ip + 1);
        if (RAVELIN_UNLIKELY(control >= 16))
            move16(out + produced + 16, in + ip + 17);
        produced += control + 1;
        ip += control + 2;
        control = in[ip];
        if (RAVELIN_UNLIKELY(control < first_match_control)) {
            // Runs back to back, each of them full: data that does not
            // repeat. A turn per run while both buffers keep the margins of
            // a step; the last turn may use them up.
            while (control == full_run_control && ip <= in_len - step_input &&
                   produced <= maxout - step_output) {
                move16(out + produced, in + ip + 1);
                move16(out + produced + 16, in + ip + 17);
                produced += longest_literal_run;
                ip += 1 + longest_literal_run;
                control = in[ip];
            }
            return step_unbounded;
        }
    }
    if (RAVELIN_LIKELY(control < first_long_match_control)) {
        // A short match: 8 bytes move it when it lies 8 or more back.
        size_t dist = size_t(control_info.distance_high[control]) + in[ip + 1];
        ip += 2;
        // Low five bits 31 with distance byte 255 is the far escape.
        if (level == 2 && RAVELIN_UNLIKELY(dist == far_distance_base)) {
            dist += load_be16(in + ip);
            ip += 2;
        }
        if (RAVELIN_UNLIKELY(dist > produced))
            return step_rejected;
        const size_t len = control_info.short_length[control];
        if (RAVELIN_LIKELY(dist >= 8))
            move8(out + produced, out + (produced - dist));
        else
            copy_match_short_distance(out + produced, dist, len);
        produced += len;
        return step_done;
    }
    // A format-2 extension longer than one byte: the careful code tests each
    // byte against the end of the block and the sum against the room.
    if (level == 2 && RAVELIN_UNLIKELY(in[ip + 1] == extension_continues))
        return take_rare_token<level>(in, ip, in_len, out, produced, maxout)
                   ? step_unbounded
                   : step_rejected;
    // One extension byte: len <= 264.
    const size_t len = size_t(in[ip + 1]) + shortest_long_match;
    size_t dist = size_t(control_info.distance_high[control]) + in[ip + 2];
    ip += 3;
    if (level == 2 && RAVELIN_UNLIKELY(dist == far_distance_base)) {
        dist += load_be16(in + ip);
        ip += 2;
    }
    if (RAVELIN_UNLIKELY(dist > produced))
        return step_rejected;
    uint8_t* const op = out + produced;
    if (RAVELIN_LIKELY(dist >= 16)) {
        // Two 16-byte moves whatever the length, so that the common lengths
        // of 9 to 32 take no loop; the step's output margin holds their
        // spill.
        const uint8_t* const from = op - dist;
        move16(op, from);
        move16(op + 16, from + 16);
        if (RAVELIN_UNLIKELY(len > 32))
            copy_match_far(op + 32, from + 32, dist, len - 32);
    } else {
        copy_match_bulk(op, dist, len);
    }
    produced += len;
    return step_done;
}

// Two steps at a time while both buffers keep the margins of two steps.
// Returns false when a token is rejected; otherwise stops at a control
// byte once either margin is used up, with *ip_at and *produced_at moved
// past the tokens decoded.
template <int level>
inline bool decode_stream(const uint8_t* const in, size_t* ip_at,
                          size_t in_len, uint8_t* const out,
                          size_t* produced_at, size_t maxout)
{
    size_t ip = *ip_at;
    size_t produced = *produced_at;
    const size_t in_limit = in_len - stream_input_margin;
    const size_t out_limit = maxout - stream_output_margin;
    step_end end = step_done;
    do {
        end = decode_stream_step<level>(in, ip, in_len, out, produced, maxout);
        if (RAVELIN_UNLIKELY(end != step_done))
            continue;
        end = decode_stream_step<level>(in, ip, in_len, out, produced, maxout);
    } while (end != step_rejected && ip <= in_limit && produced <= out_limit);
    *ip_at = ip;
    *produced_at = produced;
    return end != step_rejected;
}

// Decodes the tokens after the first literal run, one stream, ip at a
// control byte or at the end of the block: the fast loop wherever both
// buffers keep its margins, the careful code one token at a time
// elsewhere.
template <int level>
int32_t decode_tokens(const uint8_t* const in, size_t ip, const size_t in_len,
                      uint8_t* const out, size_t produced, const size_t maxout)
{
    for (;;) {
        if (in_len - ip >= stream_input_margin &&
            maxout - produced >= stream_output_margin &&
            !decode_stream<level>(in, &ip, in_len, out, &produced, maxout))
            return 0;
        if (ip == in_len)
            return int32_t(produced);
        if (!decode_careful_token<level>(in, ip, in_len, out, produced,
                                         maxout))
            return 0;
    }
}

}  // namespace ravelin::decode_common

#endif  // RAVELIN_DECODE_COMMON_H
