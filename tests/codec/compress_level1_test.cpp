// Level-1 blocks byte for byte: short inputs, runs cut by the match limit and
// split into 262-byte pieces, the scan limit, full literal runs and the
// control byte reserved past the block.
#include "lib/codec/codec.h"
#include "tests/support/reference_codec.h"
#include "tests/codec/block_fixtures.h"

#include <gtest/gtest.h>

namespace {

// In each block a control byte below 0x20 opens a run of control + 1 literals. A control of 0xE0
// or more is a match of 9 bytes plus the byte after it, and its distance is the last byte plus 1.
std::vector<block_case> level1_cases()
{
    const bytes abc = {0x61, 0x62, 0x63};
    // The lengths must add up to the input: for 300 equal bytes, 2 literals, 9 + 0xFD = 262, 9 +
    // 0x18 = 33 and 3 literals. In the scan limit case n is 36, so the last repeat, at 27, lies
    // past n - 12 = 24 and stays literal.
    return {
        {"one byte", {0x61}, {0x00, 0x61}},
        {"two bytes", {0x61, 0x62}, {0x01, 0x61, 0x62}},
        {"three bytes", {0x61, 0x62, 0x63}, {0x02, 0x61, 0x62, 0x63}},
        {"four bytes", {0x61, 0x62, 0x63, 0x64},
         {0x03, 0x61, 0x62, 0x63, 0x64}},
        {"14 equal bytes: no match below 15 bytes", repeated(0x78, 14),
         joined({{0x0D}, repeated(0x78, 14)})},
        {"15 equal bytes: distance 2 from the initial entry",
         repeated(0x78, 15),
         {0x01, 0x78, 0x78, 0xE0, 0x01, 0x01, 0x02, 0x78, 0x78, 0x78}},
        {"300 equal bytes: a 262-byte piece and a 33-byte match",
         repeated(0x78, 300),
         {0x01, 0x78, 0x78, 0xE0, 0xFD, 0x01, 0xE0, 0x18, 0x01, 0x02, 0x78,
          0x78, 0x78}},
        {"1000 equal bytes: three pieces and a 209-byte match",
         repeated(0x78, 1000),
         {0x01, 0x78, 0x78, 0xE0, 0xFD, 0x01, 0xE0, 0xFD, 0x01, 0xE0, 0xFD,
          0x01, 0xE0, 0xC8, 0x01, 0x02, 0x78, 0x78, 0x78}},
        {"a match ending at the scan limit",
         joined({times(abc, 8), {0x58, 0x59, 0x5A}, times(abc, 3)}),
         {0x02, 0x61, 0x62, 0x63, 0xE0, 0x0C, 0x02, 0x0B, 0x58, 0x59, 0x5A,
          0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63}},
        {"the alphabet three times: one 49-byte match at distance 26",
         times(ascending(0x61, 26), 3),
         joined({{0x19}, ascending(0x61, 26), {0xE0, 0x28, 0x19},
                 {0x02, 0x78, 0x79, 0x7A}})},
        {"32 bytes without repeats: one full run", ascending(0x00, 32),
         joined({{0x1F}, ascending(0x00, 32)})},
        {"33 bytes without repeats: a full run and a run of one",
         ascending(0x00, 33),
         joined({{0x1F}, ascending(0x00, 32), {0x00, 0x20}})},
    };
}

TEST(compress_level1, gives_the_worked_blocks)
{
    for (const block_case& c : level1_cases()) {
        EXPECT_EQ(c.block, compress_checked(compress_level1, c.input)) << c.name;
        // The reference must give the same literal bytes, so tests that compare against it rest on
        // more than agreement between two compressors.
        EXPECT_EQ(c.block, reference_compress_level1(c.input)) << c.name;
    }
}

// Calls the compressor directly because compress_checked leaves one byte of room for empty input
// and would not notice a write there; here all four bytes must keep their fill.
TEST(compress_level1, empty_input_writes_nothing)
{
    uint8_t output[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    const uint8_t input[1] = {0x61};
    EXPECT_EQ(0, compress_level1(input, 0, output));
    for (uint8_t byte : output)
        EXPECT_EQ(0xA5, byte);
    EXPECT_TRUE(reference_compress_level1({}).empty());
}

TEST(compress_level1, reserves_a_control_byte_past_a_full_last_run)
{
    // 32 bytes without repeats: the 33-byte block, then the control byte
    // reserved for a run that never comes, in the last byte of the room.
    bytes room;
    const bytes block = compress_checked(compress_level1, ascending(0x00, 32),
                                         &room);
    // One control byte and 32 literals make 33; the room is 32 + 32 / 32 + 1 = 34.
    ASSERT_EQ(33u, block.size());
    ASSERT_EQ(34u, room.size());
    // The buffer was filled with 0xA5, so 0x1F here shows that the compressor wrote this byte
    // although the returned size leaves it out.
    EXPECT_EQ(0x1F, room[33]);
}

// Level 2 marks the first control byte only from four input bytes on, so both levels give 02 61 62
// 63 here.
TEST(compress_level1, three_byte_input_is_the_same_at_level_2)
{
    const bytes input = {0x61, 0x62, 0x63};
    EXPECT_EQ(compress_checked(compress_level1, input),
              compress_checked(compress_level2, input));
}

}  // namespace
