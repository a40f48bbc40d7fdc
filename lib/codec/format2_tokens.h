// Format-2 match tokens, shared by the greedy level-2 pass, the fast levels
// and the stronger levels: near matches of any length (distance 1 to 8191)
// and far matches (distance 8192 to 73724, at least 5 bytes) in one token
// each.
#ifndef RAVELIN_FORMAT2_TOKENS_H
#define RAVELIN_FORMAT2_TOKENS_H

#include "lib/codec/block_format.h"
#include "lib/codec/compress_common.h"

namespace ravelin::compress_common {

// floor(x / 255) bytes of 255, then x mod 255.
inline uint8_t* emit_length_extension(uint8_t* op, uint32_t x)
{
    const uint32_t full = x / 255;
    memset(op, 255, full);
    op[full] = uint8_t(x - full * 255);
    return op + full + 1;
}

// A match of m bytes at distance d + 1 as one token: near up to d = 8190,
// otherwise with the far escape (low five bits 31, distance byte 255) and the
// far distance high byte first. Near matches of up to 263 bytes, whose length
// extension is one byte below 255, take the format-1 form. Writes only the
// token's own bytes.
inline uint8_t* emit_format2_match(uint8_t* op, uint32_t d, uint32_t m)
{
    if (RAVELIN_LIKELY(d <= largest_format2_near_d &&
                       m <= longest_one_byte_extension_match))
        return emit_near_token(op, d, m);
    const uint32_t L = m - match_length_bias;
    if (d <= largest_format2_near_d) {
        *op++ = uint8_t(first_long_match_control + (d >> 8));
        op = emit_length_extension(op, L - long_match_code);
        *op = uint8_t(d);
        return op + 1;
    }
    const uint32_t F = d - format2_far_base_d;
    if (L < long_match_code) {
        *op++ = uint8_t((L << length_code_shift) + far_escape_low);
    } else {
        *op++ = uint8_t(first_long_match_control + far_escape_low);
        op = emit_length_extension(op, L - long_match_code);
    }
    op[0] = far_escape_byte;
    op[1] = uint8_t(F >> 8);
    op[2] = uint8_t(F);
    return op + 3;
}

// The token of emit_format2_match for a match of m = 3 to 263 bytes, near
// or far (a far one of 5 bytes or more), written without a branch on
// either: where near and far matches mix, as at the fast levels' reach,
// each choice mispredicts. The control byte, then the length extension
// byte (kept for a long match), then the distance byte (255 for a far
// match), then the far distance (kept for a far match): up to five bytes
// are stored, op[0 .. 4], for a token of two to five.
inline uint8_t* emit_format2_token(uint8_t* op, uint32_t d, uint32_t m)
{
    const uint32_t code = length_code(m);
    const uint32_t is_long = m >= shortest_long_match;
    const bool far = d > largest_format2_near_d;
    const uint32_t F = d - format2_far_base_d;
    op[0] = uint8_t((code << length_code_shift) +
                    (far ? far_escape_low : d >> 8));
    op[1] = uint8_t(m - shortest_long_match);
    uint8_t* const p = op + 1 + is_long;
    p[0] = uint8_t(far ? far_escape_byte : d);
    p[1] = uint8_t(F >> 8);
    p[2] = uint8_t(F);
    return p + 1 + (far ? 2 : 0);
}

}  // namespace ravelin::compress_common

#endif  // RAVELIN_FORMAT2_TOKENS_H
