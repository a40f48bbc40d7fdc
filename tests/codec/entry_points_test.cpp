// compress_at_level and compress_auto: unknown levels touch nothing, the
// level follows the length in compress_auto, and dispatch changes no byte,
// nor does ravelin_compress_blocks.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(compress_at_level, other_levels_return_0_and_leave_the_output)
{
    const bytes input = text_like_bytes(1000, 1);
    // 10 lies just past the highest level, 9, and 256 has a zero low byte, so a level cut down to
    // 8 bits would arrive as 0.
    for (int32_t level : {0, 10, -10, 256}) {
        bytes output(room_for(input.size()), guard_byte);
        EXPECT_EQ(0, compress_at_level(level, input.data(),
                                       int32_t(input.size()), output.data()))
            << level;
        // The whole room is compared, so a stray write far behind the start shows up too.
        EXPECT_EQ(bytes(output.size(), guard_byte), output) << level;
    }
}

TEST(compress_at_level, empty_input_gives_0_at_both_levels)
{
    // One real byte backs the pointer, so the 0 results come from the length alone and not from a
    // null input.
    const uint8_t input[1] = {0x61};
    for (int32_t level : {1, 2}) {
        uint8_t output[2] = {guard_byte, guard_byte};
        EXPECT_EQ(0, compress_at_level(level, input, 0, output));
        EXPECT_EQ(guard_byte, output[0]);
    }
    uint8_t output[2] = {guard_byte, guard_byte};
    EXPECT_EQ(0, compress_auto(input, 0, output));
    EXPECT_EQ(guard_byte, output[0]);
}

TEST(compress_at_level, gives_the_compressors_bytes)
{
    const bytes inputs[] = {{0x61, 0x62, 0x63}, text_like_bytes(5000, 2),
                            random_bytes(3000, 3)};
    for (const bytes& input : inputs) {
        // The captureless lambda fixes the level, which gives compress_at_level the same
        // three-argument shape as compress_level1, so both go through compress_checked alike.
        EXPECT_EQ(compress_checked(compress_level1, input),
                  compress_checked([](const void* in, int32_t n, void* out) {
                      return compress_at_level(1, in, n, out);
                  }, input));
        EXPECT_EQ(compress_checked(compress_level2, input),
                  compress_checked([](const void* in, int32_t n, void* out) {
                      return compress_at_level(2, in, n, out);
                  }, input));
    }
    // Three bytes are one literal run at either level, with no marker.
    EXPECT_EQ(0x02, compress_checked([](const void* in, int32_t n, void* out) {
                  // A literal run's first byte holds its length less one, 3 - 1 = 0x02. A level-2
                  // marker in the top three bits would make it 0x22.
                  return compress_at_level(2, in, n, out);
              }, inputs[0])[0]);
}

TEST(compress_auto, level_1_below_65536_bytes_level_2_from_there)
{
    const bytes input = text_like_bytes(65536, 4);
    // A prefix one byte shorter, 65535 bytes, so nothing but the length can change the level
    // picked.
    const bytes shorter(input.begin(), input.end() - 1);
    const bytes block_shorter = compress_checked(compress_auto, shorter);
    const bytes block = compress_checked(compress_auto, input);
    // The top three bits hold the level less one, readable here because both inputs are longer
    // than three bytes.
    EXPECT_EQ(0, block_shorter[0] >> 5);
    EXPECT_EQ(1, block[0] >> 5);
    EXPECT_EQ(compress_checked(compress_level1, shorter), block_shorter);
    EXPECT_EQ(compress_checked(compress_level2, input), block);
}

// ravelin_compress_blocks against compress_at_level, input for input: the
// same results and the same bytes in each output's whole room, at every
// level it takes, and nothing written for a level that it does not.
TEST(ravelin_compress_blocks, gives_compress_at_level_input_for_input)
{
    // The period of 9000 exceeds the 8192 bytes that level 1 can reach back, so only far matches
    // can use that repeat.
    const bytes inputs[] = {{},
                            {0x61, 0x62, 0x63},
                            text_like_bytes(5000, 2),
                            random_bytes(3000, 3),
                            periodic(70000, 9000, 4),
                            text_like_bytes(65536, 5)};
    const size_t count = sizeof inputs / sizeof inputs[0];
    for (int32_t level : {1, 2, int32_t(RAVELIN_LEVEL_FAST), 0, 3}) {
        SCOPED_TRACE(level);
        std::vector<const void*> in;
        std::vector<int32_t> lengths;
        std::vector<bytes> batch_rooms;
        std::vector<void*> out;
        for (const bytes& input : inputs) {
            in.push_back(input.data());
            lengths.push_back(int32_t(input.size()));
            batch_rooms.emplace_back(room_for(input.size()), guard_byte);
        }
        // Pointers are gathered once batch_rooms has stopped growing, so none is taken before a
        // reallocation.
        for (bytes& room : batch_rooms)
            out.push_back(room.data());
        // A slot that the batch call leaves unfilled stays -7 and fails below, even at level 0
        // where the expected result is 0.
        std::vector<int32_t> results(count, -7);
        ravelin_compress_blocks(level, count, in.data(), lengths.data(),
                                out.data(), results.data());
        for (size_t i = 0; i < count; ++i) {
            // Same size and fill as the batch room, so the bytes behind the block must match as
            // well.
            bytes room(room_for(inputs[i].size()), guard_byte);
            EXPECT_EQ(compress_at_level(level, inputs[i].data(), lengths[i],
                                        room.data()),
                      results[i])
                << i;
            EXPECT_EQ(room, batch_rooms[i]) << i;
        }
    }
}

}  // namespace
