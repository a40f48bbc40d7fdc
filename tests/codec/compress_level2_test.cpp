// Level-2 blocks byte for byte: the run shortcut, long matches in one token,
// near and far distances at their edges, the five-byte far-candidate test,
// far matches near the end of the input and the level marker.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/support/reference_codec.h"

#include <gtest/gtest.h>

namespace {

std::vector<block_case> level2_cases()
{
    const bytes abc = {0x61, 0x62, 0x63};
    const bytes runs_head = {0x21, 0x78, 0x78};
    const bytes runs_tail = {0x02, 0x78, 0x78, 0x78};
    return {
        {"two bytes: no level marker", {0x61, 0x62}, {0x01, 0x61, 0x62}},
        {"three bytes: no level marker", {0x61, 0x62, 0x63},
         {0x02, 0x61, 0x62, 0x63}},
        {"four bytes", {0x61, 0x62, 0x63, 0x64},
         {0x23, 0x61, 0x62, 0x63, 0x64}},
        {"14 equal bytes", repeated(0x78, 14),
         joined({{0x2D}, repeated(0x78, 14)})},
        {"15 equal bytes: the run shortcut takes distance 1",
         repeated(0x78, 15),
         joined({runs_head, {0xE0, 0x01, 0x00}, runs_tail})},
        {"269 equal bytes: extension FF 00", repeated(0x78, 269),
         joined({runs_head, {0xE0, 0xFF, 0x00, 0x00}, runs_tail})},
        {"270 equal bytes: extension FF 01", repeated(0x78, 270),
         joined({runs_head, {0xE0, 0xFF, 0x01, 0x00}, runs_tail})},
        {"300 equal bytes: one token, not split", repeated(0x78, 300),
         joined({runs_head, {0xE0, 0xFF, 0x1F, 0x00}, runs_tail})},
        {"523 equal bytes: extension FF FE", repeated(0x78, 523),
         joined({runs_head, {0xE0, 0xFF, 0xFE, 0x00}, runs_tail})},
        {"524 equal bytes: extension FF FF 00", repeated(0x78, 524),
         joined({runs_head, {0xE0, 0xFF, 0xFF, 0x00, 0x00}, runs_tail})},
        {"1000 equal bytes: extension FF FF FF DD", repeated(0x78, 1000),
         joined({runs_head, {0xE0, 0xFF, 0xFF, 0xFF, 0xDD, 0x00}, runs_tail})},
        {"a match ending at the scan limit",
         joined({times(abc, 8), {0x58, 0x59, 0x5A}, times(abc, 3)}),
         {0x22, 0x61, 0x62, 0x63, 0xE0, 0x0C, 0x02, 0x0B, 0x58, 0x59, 0x5A,
          0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63}},
        {"32 bytes without repeats", ascending(0x00, 32),
         joined({{0x3F}, ascending(0x00, 32)})},
    };
}

TEST(compress_level2, gives_the_worked_blocks)
{
    for (const block_case& c : level2_cases()) {
        EXPECT_EQ(c.block, compress_checked(compress_level2, c.input)) << c.name;
        EXPECT_EQ(c.block, reference_compress_level2(c.input)) << c.name;
    }
}

TEST(compress_level2, reserved_control_byte_past_the_block_is_not_marked)
{
    bytes room;
    compress_checked(compress_level2, ascending(0x00, 32), &room);
    EXPECT_EQ(0x1F, room[33]);
}

uint32_t hash_at(const bytes& data, size_t p)
{
    const uint32_t v = data[p] | data[p + 1] << 8;
    const uint32_t w = data[p + 1] | data[p + 2] << 8;
    return (v ^ (v >> 3) ^ w) & 0x1FFF;
}

// Random bytes with their first `length` bytes repeated `distance` bytes
// later, then `tail` more bytes, the first of which breaks the repeat. No
// position between 2 and distance - 1 has the hash of position 0, so when
// the compressor reaches the repeat the table still offers position 0
// (every entry starts there) and the repeat is a candidate at exactly that
// distance.
bytes distant_repeat(size_t distance, size_t length, size_t tail)
{
    for (uint32_t seed = 1;; ++seed) {
        bytes data = random_bytes(distance + length + tail, seed);
        std::copy(data.begin(), data.begin() + length, data.begin() + distance);
        if (tail > 0 && data[distance + length] == data[length])
            data[distance + length] ^= 0xFF;
        const uint32_t h = hash_at(data, 0);
        bool clean = false;
        bool usable = true;
        for (int pass = 0; pass < 4 && usable && !clean; ++pass) {
            clean = true;
            for (size_t q = 2; q < distance && usable; ++q) {
                if (hash_at(data, q) != h)
                    continue;
                // Change the last byte of this position that lies between
                // the chunk and its repeat; a collision inside the chunk
                // itself means another seed.
                const size_t j = std::min(q + 2, distance - 1);
                usable = j >= length;
                data[j] ^= 0x5A;
                clean = false;
            }
        }
        if (usable && clean && hash_at(data, distance) == h)
            return data;
    }
}

struct distance_case {
    int level;
    size_t distance;
    size_t length;  // bytes repeated
    size_t tail;    // bytes after the repeat: 9 puts the repeat inside the
                    // scan and its end past it
    bytes token;    // the match, or nothing when the repeat stays literal
};

const distance_case distance_cases[] = {
    {2, 8191, 16, 9, {0xFF, 0x07, 0xFE}},
    {2, 8192, 16, 9, {0xFF, 0x07, 0xFF, 0x00, 0x00}},
    {2, 8193, 16, 9, {0xFF, 0x07, 0xFF, 0x00, 0x01}},
    {2, 73724, 16, 9, {0xFF, 0x07, 0xFF, 0xFF, 0xFC}},
    {2, 73725, 16, 9, {}},
    {2, 9000, 5, 9, {0x7F, 0xFF, 0x03, 0x28}},
    {2, 9000, 6, 9, {0x9F, 0xFF, 0x03, 0x28}},
    {2, 9000, 8, 9, {0xDF, 0xFF, 0x03, 0x28}},
    {2, 9000, 9, 9, {0xFF, 0x00, 0xFF, 0x03, 0x28}},
    {2, 9000, 4, 9, {}},
    {2, 8191, 4, 9, {}},
    {2, 8190, 4, 9, {0x5F, 0xFD}},
    {1, 8191, 4, 9, {0x5F, 0xFE}},
    {1, 8191, 16, 9, {0xFF, 0x07, 0xFE}},
    {1, 8192, 4, 9, {}},
    {1, 8192, 16, 9, {}},
    // A far candidate 13 or 14 bytes before the end holds twelve bytes,
    // covering position n - 3 and, from n - 13, n - 2 too.
    {2, 9000, 13, 0, {0xFF, 0x03, 0xFF, 0x03, 0x28}},
    {2, 9000, 14, 0, {0xFF, 0x03, 0xFF, 0x03, 0x28}},
};

TEST(compress_level2, writes_repeats_by_distance_and_length)
{
    for (const distance_case& c : distance_cases) {
        const bytes input = distant_repeat(c.distance, c.length, c.tail);
        const compress_function compress =
            c.level == 1 ? compress_level1 : compress_level2;
        const bytes block = compress_checked(compress, input);
        const std::string name = "level " + std::to_string(c.level) +
                                 ", distance " + std::to_string(c.distance) +
                                 ", length " + std::to_string(c.length);
        EXPECT_EQ(c.level == 1 ? reference_compress_level1(input)
                               : reference_compress_level2(input),
                  block) << name;
        if (c.token.empty()) {
            // Literal: the block is the one for the same input with the
            // repeat broken, but for that one byte.
            bytes broken = input;
            broken[c.distance] ^= 0xFF;
            const bytes other = compress_checked(compress, broken);
            ASSERT_EQ(other.size(), block.size()) << name;
            size_t differing = 0;
            for (size_t i = 0; i < block.size(); ++i)
                differing += block[i] != other[i];
            EXPECT_EQ(1u, differing) << name;
            continue;
        }
        // The match, then the rest of the input as one literal run: the tail,
        // or what a twelve-byte far match near the end leaves.
        const size_t rest_literals = c.tail > 0 ? c.tail : c.length - 12;
        bytes ending = c.token;
        ending.push_back(uint8_t(rest_literals - 1));
        ending.insert(ending.end(), input.end() - rest_literals, input.end());
        ASSERT_GE(block.size(), ending.size()) << name;
        EXPECT_EQ(ending, bytes(block.end() - ending.size(), block.end()))
            << name;
    }
}

}  // namespace
