// The block format's numbers, in one place, each derived from the grammar
// (docs/format.md, "Compressed block"). The compressors, the decoders and
// the archive's margins (lib/archive/format.h) take them from here.
//
// A block is byte-aligned tokens, each starting with a control byte: bits
// 7-5 the length code, bits 4-0 the low five bits. Byte 0 is the control
// byte of the first token, always a literal run, whose top three bits say
// which format the block has. "Level" is the compressor's effort (levels 1
// to 9, the fast levels); "format" is the grammar its blocks follow: level
// 1 writes format-1 blocks, every other level format-2 blocks.
#ifndef RAVELIN_CODEC_BLOCK_FORMAT_H
#define RAVELIN_CODEC_BLOCK_FORMAT_H

#include <cstdint>

namespace ravelin {

// --- The control byte ------------------------------------------------------

// The length code is the top three bits, the low five bits the rest.
constexpr uint32_t length_code_shift = 5;
constexpr uint32_t low_bits_mask = (1u << length_code_shift) - 1;  // 0x1F

// --- The format marker: the top three bits of byte 0 -----------------------

// They hold the format minus one: 000 format 1, 001 format 2, every other
// value an invalid block.
constexpr uint32_t format_shift = length_code_shift;
constexpr uint8_t format1_marker = 0 << format_shift;  // 0x00
constexpr uint8_t format2_marker = 1 << format_shift;  // 0x20
static_assert(format2_marker == 0x20, "001 in the top three bits");

// --- Literal runs ----------------------------------------------------------

// Length code 0: a run of (low five bits + 1) bytes, 1 to 32.
constexpr uint32_t longest_literal_run = low_bits_mask + 1;
static_assert(longest_literal_run == 32, "five bits count 1 to 32");
// The control byte of a full run, 32 bytes.
constexpr uint32_t full_run_control = longest_literal_run - 1;
// Every control byte from 32 on has a length code of 1 or more: a match.
constexpr uint32_t first_match_control = 1u << length_code_shift;

// --- Matches ---------------------------------------------------------------

// Length codes 1 to 6 are matches of code + 2 bytes, 3 to 8; code 7 is a
// long match of 9 bytes and more, its length extension after the control
// byte.
constexpr uint32_t match_length_bias = 2;
constexpr uint32_t shortest_match = 1 + match_length_bias;
constexpr uint32_t long_match_code = 7;
constexpr uint32_t shortest_long_match = long_match_code + match_length_bias;
static_assert(shortest_match == 3 && shortest_long_match == 9,
              "codes 1 to 6 give 3 to 8 bytes");
// Every control byte from 0xE0 on is a long match's.
constexpr uint32_t first_long_match_control = long_match_code
                                              << length_code_shift;
static_assert(first_long_match_control == 0xE0, "length code 7");

// A format-1 long match has one extension byte E, length 9 + E: at most
// 9 + 255.
constexpr uint32_t longest_format1_match = shortest_long_match + 255;
static_assert(longest_format1_match == 264, "9 + 255");

// A format-2 length extension is bytes of 255 and one below 255 that ends
// it, so its length has no bound; an extension of one byte reaches
// 9 + 254.
constexpr uint32_t extension_continues = 255;
constexpr uint32_t longest_one_byte_extension_match =
    shortest_long_match + extension_continues - 1;
static_assert(longest_one_byte_extension_match == 263, "9 + 254");

// A near distance is low five bits * 256 + distance byte + 1. In a format-1
// block every value counts: 1 to 8192.
constexpr uint32_t format1_reach = low_bits_mask * 256 + 255 + 1;
static_assert(format1_reach == 8192, "13 bits of distance, plus one");

// In a format-2 block low bits 31 with distance byte 255 (the far escape)
// are followed by two bytes F, high byte first: distance 8192 + F. So a
// near distance is 1 to 8191, a far one 8192 to 8192 + 65535.
constexpr uint32_t far_escape_low = low_bits_mask;   // 31
constexpr uint32_t far_escape_byte = 255;
constexpr uint32_t format2_near_reach = format1_reach - 1;  // 8191
constexpr uint32_t far_distance_base = format1_reach;       // 8192
constexpr uint32_t format2_far_reach = far_distance_base + 0xFFFF;
static_assert(format2_far_reach == 73727, "8192 + 65535");

// The compressors count a distance from 0 (d = distance - 1). A format-2
// near match reaches d = 8190; a far match's F is d - 8191.
constexpr uint32_t largest_format2_near_d = format2_near_reach - 1;  // 8190
constexpr uint32_t format2_far_base_d = far_distance_base - 1;       // 8191

// What the compressors write: F up to 0xFFFC, distance 73724, three short of
// the grammar's far reach, which the decoders take whole.
constexpr uint32_t largest_written_far = 0xFFFC;
constexpr uint32_t largest_written_far_distance =
    far_distance_base + largest_written_far;
static_assert(largest_written_far_distance == 73724, "8192 + 0xFFFC");

// --- What a compressor needs -----------------------------------------------

// For an input of n bytes: a block is at most n + ceil(n / 32) bytes (input
// with no repeats: a control byte for every 32 literals), and while working
// a compressor may write one byte more, a control byte reserved for a run
// that never comes. n + floor(n / 32) + 1 covers both.
constexpr uint64_t compress_room(uint64_t n)
{
    return n + n / longest_literal_run + 1;
}
constexpr uint64_t largest_block(uint64_t n)
{
    return n + (n + longest_literal_run - 1) / longest_literal_run;
}

}  // namespace ravelin

#endif  // RAVELIN_CODEC_BLOCK_FORMAT_H
