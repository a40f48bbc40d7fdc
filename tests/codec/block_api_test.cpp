// The block API with capacities: every argument it refuses and the status
// it gives, the bound and the largest input, the bytes it writes (those of
// compress_at_level), the original operations above the largest input, and
// ravelin_decompress telling damaged blocks from too little room as the
// byte-at-a-time reference decoder sees them.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/codec/guarded_decode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Known at compile time, so that callers can size static buffers with it.
static_assert(RAVELIN_COMPRESS_BOUND(65536) == 67585, "the archive's block");
static_assert(RAVELIN_COMPRESS_BOUND(RAVELIN_MAX_INPUT_SIZE) == INT32_MAX,
              "the largest input's bound is the largest int32_t");

TEST(ravelin_compress_bound, is_the_room_of_the_buffer_rules_up_to_the_largest_input)
{
    const struct {
        long long length;
        int32_t bound;  // 0: no bound, the input is refused
    } cases[] = {
        {0, 1},
        {1, 2},
        {31, 32},
        {32, 34},
        {65536, 67585},
        {RAVELIN_MAX_INPUT_SIZE - 1, INT32_MAX - 2},
        {RAVELIN_MAX_INPUT_SIZE, INT32_MAX},
        {RAVELIN_MAX_INPUT_SIZE + 1LL, 0},
        {INT32_MAX, 0},
        {-1, 0},
        {INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(RAVELIN_COMPRESS_BOUND(c.length), c.bound);
        if (c.length >= INT32_MIN && c.length <= INT32_MAX) {
            EXPECT_EQ(ravelin_compress_bound(int32_t(c.length)), c.bound);
        }
        if (c.bound != 0 && c.length < 1000000) {
            EXPECT_EQ(size_t(c.bound), room_for(size_t(c.length)));
        }
    }
    // The bound is n + floor(n/32) + 1 all the way: one more input byte
    // would need 2^31 bytes of room.
    EXPECT_EQ(RAVELIN_MAX_INPUT_SIZE + RAVELIN_MAX_INPUT_SIZE / 32 + 1LL,
              INT32_MAX);
    EXPECT_GT(RAVELIN_MAX_INPUT_SIZE + 1LL + (RAVELIN_MAX_INPUT_SIZE + 1LL) / 32 + 1,
              INT32_MAX);
}

const uint8_t some_input[64] = {0x61, 0x62, 0x63};

// Calls the API refuses before it reads or writes a byte.
TEST(ravelin_compress, refuses_bad_arguments_with_their_status)
{
    const struct {
        const char* name;
        int32_t level;
        bool null_input;
        int32_t length;
        bool null_output;
        int32_t capacity;
        int32_t status;
    } cases[] = {
        {"negative_length", 1, false, -1, false, 64, RAVELIN_ERROR_BAD_ARGUMENT},
        {"negative_capacity", 1, false, 3, false, -1, RAVELIN_ERROR_BAD_ARGUMENT},
        {"null_input", 1, true, 3, false, 64, RAVELIN_ERROR_BAD_ARGUMENT},
        {"null_output_with_room", 1, false, 3, true, 64, RAVELIN_ERROR_BAD_ARGUMENT},
        {"level_0", 0, false, 3, false, 64, RAVELIN_ERROR_BAD_LEVEL},
        {"level_10", 10, false, 3, false, 64, RAVELIN_ERROR_BAD_LEVEL},
        {"level_minus_10", -10, false, 3, false, 64, RAVELIN_ERROR_BAD_LEVEL},
        {"level_0_empty_input", 0, false, 0, false, 64, RAVELIN_ERROR_BAD_LEVEL},
        {"above_the_largest_input", 1, false, RAVELIN_MAX_INPUT_SIZE + 1, false,
         INT32_MAX, RAVELIN_ERROR_INPUT_TOO_LARGE},
        {"largest_int32_length", 2, false, INT32_MAX, false, INT32_MAX,
         RAVELIN_ERROR_INPUT_TOO_LARGE},
        {"one_byte_short_of_the_bound", 1, false, 3, false, 3,
         RAVELIN_ERROR_OUTPUT_TOO_SMALL},
        {"no_room", 2, false, 3, false, 0, RAVELIN_ERROR_OUTPUT_TOO_SMALL},
        {"no_room_null_output", 2, false, 3, true, 0, RAVELIN_ERROR_OUTPUT_TOO_SMALL},
        // The largest input is accepted as a length; its room is not there.
        {"largest_input_short_room", 1, false, RAVELIN_MAX_INPUT_SIZE, false,
         INT32_MAX - 1, RAVELIN_ERROR_OUTPUT_TOO_SMALL},
        // An empty input has an empty block, whatever the room.
        {"empty_input", 1, false, 0, false, 0, 0},
        {"empty_input_null_buffers", 2, true, 0, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t output[64];
        memset(output, guard_byte, sizeof output);
        EXPECT_EQ(ravelin_compress(c.level, c.null_input ? nullptr : some_input,
                                   c.length, c.null_output ? nullptr : output,
                                   c.capacity),
                  c.status)
            << ravelin_status_name(c.status);
        EXPECT_EQ(bytes(output, output + sizeof output),
                  bytes(sizeof output, guard_byte));
    }
}

// At a capacity of exactly the bound the block is compress_at_level's, and
// nothing past the bound is written; one byte less is refused untouched.
TEST(ravelin_compress, writes_the_block_of_compress_at_level_within_the_bound)
{
    const bytes inputs[] = {{0x61},
                            {0x61, 0x62, 0x63},
                            repeated(0x7A, 32),
                            text_like_bytes(33, 1),
                            text_like_bytes(5000, 2),
                            random_bytes(3200, 3),
                            text_like_bytes(65536, 4),
                            periodic(70000, 5000, 5)};
    for (int32_t level = RAVELIN_LEVEL_FASTEST; level <= RAVELIN_MAX_LEVEL; ++level) {
        if (level == 0)
            continue;
        for (const bytes& input : inputs) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(input.size()));
            const int32_t n = int32_t(input.size());
            const int32_t bound = RAVELIN_COMPRESS_BOUND(n);
            bytes expected(static_cast<size_t>(bound));
            expected.resize(size_t(
                compress_at_level(level, input.data(), n, expected.data())));

            bytes output(size_t(bound) + guard_size, guard_byte);
            ASSERT_EQ(ravelin_compress(level, input.data(), n, output.data(), bound),
                      int32_t(expected.size()));
            EXPECT_EQ(bytes(output.begin(), output.begin() + expected.size()),
                      expected);
            EXPECT_EQ(bytes(output.begin() + bound, output.end()),
                      bytes(guard_size, guard_byte));

            bytes refused(size_t(bound), guard_byte);
            EXPECT_EQ(ravelin_compress(level, input.data(), n, refused.data(),
                                       bound - 1),
                      RAVELIN_ERROR_OUTPUT_TOO_SMALL);
            EXPECT_EQ(refused, bytes(size_t(bound), guard_byte));

            bytes back(input.size());
            EXPECT_EQ(ravelin_decompress(expected.data(), int32_t(expected.size()),
                                         back.data(), n),
                      n);
            EXPECT_EQ(back, input);
        }
    }
}

// Above the largest input a block's size might not fit the int32_t result
// (2.1 GB of random bytes once gave a negative size): the original
// operations return 0 and, like for an unknown level, touch nothing.
TEST(compress_entry_points, return_0_above_the_largest_input)
{
    const compress_function operations[] = {
        compress_level1, compress_level2, compress_auto,
        [](const void* in, int32_t n, void* out) { return compress_at_level(1, in, n, out); },
        [](const void* in, int32_t n, void* out) { return compress_at_level(2, in, n, out); },
    };
    for (int32_t length : {RAVELIN_MAX_INPUT_SIZE + 1, INT32_MAX}) {
        for (compress_function compress : operations) {
            uint8_t output[64];
            memset(output, guard_byte, sizeof output);
            EXPECT_EQ(compress(some_input, length, output), 0) << length;
            EXPECT_EQ(bytes(output, output + sizeof output),
                      bytes(sizeof output, guard_byte));
        }
    }
}

TEST(ravelin_decompress, refuses_bad_arguments_and_expands_the_empty_block)
{
    const uint8_t block[3] = {0x01, 0x61, 0x62};
    uint8_t output[8];
    EXPECT_EQ(ravelin_decompress(block, -1, output, 8), RAVELIN_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(ravelin_decompress(block, 3, output, -1), RAVELIN_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(ravelin_decompress(nullptr, 3, output, 8), RAVELIN_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(ravelin_decompress(block, 3, nullptr, 8), RAVELIN_ERROR_BAD_ARGUMENT);
    // What an empty input compresses to: nothing, and back to nothing.
    EXPECT_EQ(ravelin_decompress(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(ravelin_decompress(block, 0, output, 8), 0);
    // No room at all: the walk alone tells a valid block from a bad one.
    EXPECT_EQ(ravelin_decompress(block, 3, nullptr, 0), RAVELIN_ERROR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(ravelin_decompress(block, 2, nullptr, 0), RAVELIN_ERROR_CORRUPT_BLOCK);
    EXPECT_EQ(ravelin_decompress(block, 3, output, 8), 2);
}

int32_t api_decoder(const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t maxout)
{
    return ravelin_decompress(input, int32_t(length), output, int32_t(maxout));
}

// The status the reference decoder implies: the bytes where it accepts the
// block at this capacity, too little room where it accepts it only with
// more, damage where no capacity helps. The blocks below expand to less
// than 1 << 20 bytes when they are valid.
int32_t expected_status(const bytes& block, uint32_t capacity)
{
    static bytes scratch(1u << 20);
    const int32_t here = reference_decompress(block.data(), uint32_t(block.size()),
                                              scratch.data(), capacity);
    if (here > 0)
        return here;
    const int32_t roomy = reference_decompress(
        block.data(), uint32_t(block.size()), scratch.data(), uint32_t(scratch.size()));
    return roomy > 0 ? RAVELIN_ERROR_OUTPUT_TOO_SMALL : RAVELIN_ERROR_CORRUPT_BLOCK;
}

// Bytes of real blocks of both levels set to values that change the token
// grammar (lengths, distances, the far escape, the level marker), decoded
// with the exact room, half of it and a little more. Every byte near the
// ends of each block, every 29th between: the far matches of the periodic
// input lie in its last 3500 bytes.
TEST(ravelin_decompress, tells_damage_from_too_little_room_as_the_reference_does)
{
    const bytes inputs[] = {text_like_bytes(3000, 7), periodic(12000, 8500, 8),
                            repeated(0x61, 900)};
    const uint8_t values[] = {0x00, 0x1F, 0x20, 0x3F, 0x40, 0x7F, 0xE0, 0xFF};
    size_t too_small = 0, corrupt = 0;
    for (int32_t level = RAVELIN_LEVEL_FASTEST; level <= RAVELIN_MAX_LEVEL; ++level) {
        if (level == 0)
            continue;
        for (const bytes& input : inputs) {
            const bytes block = compress_checked(
                level == 1 ? compress_level1 : compress_level2, input);
            const uint32_t n = uint32_t(input.size());
            for (size_t at = 0; at < block.size(); ++at) {
                if (at >= 300 && at + 300 < block.size() && at % 29 != 0)
                    continue;
                for (uint8_t value : values) {
                    bytes damaged = block;
                    damaged[at] = value;
                    for (uint32_t capacity : {n, n / 2, n + 100}) {
                        SCOPED_TRACE(std::to_string(level) + " byte " +
                                     std::to_string(at) + " = " +
                                     std::to_string(value) + " capacity " +
                                     std::to_string(capacity));
                        const decode_outcome o =
                            guarded_decode(api_decoder, damaged, capacity);
                        ASSERT_EQ(o.result, expected_status(damaged, capacity));
                        ASSERT_TRUE(o.guards_intact);
                        too_small += o.result == RAVELIN_ERROR_OUTPUT_TOO_SMALL;
                        corrupt += o.result == RAVELIN_ERROR_CORRUPT_BLOCK;
                    }
                }
            }
        }
    }
    // Both failures, many times over.
    EXPECT_GT(too_small, 1000u);
    EXPECT_GT(corrupt, 1000u);
}

TEST(ravelin_status_name, names_every_status_as_it_is_spelled)
{
    const struct {
        int status;
        const char* name;
    } cases[] = {
        {RAVELIN_OK, "RAVELIN_OK"},
        {RAVELIN_ERROR_BAD_ARGUMENT, "RAVELIN_ERROR_BAD_ARGUMENT"},
        {RAVELIN_ERROR_BAD_LEVEL, "RAVELIN_ERROR_BAD_LEVEL"},
        {RAVELIN_ERROR_INPUT_TOO_LARGE, "RAVELIN_ERROR_INPUT_TOO_LARGE"},
        {RAVELIN_ERROR_OUTPUT_TOO_SMALL, "RAVELIN_ERROR_OUTPUT_TOO_SMALL"},
        {RAVELIN_ERROR_CORRUPT_BLOCK, "RAVELIN_ERROR_CORRUPT_BLOCK"},
        // The archive API's codes (ravelin/archive.h), first and last.
        {RAVELIN_END, "RAVELIN_END"},
        {RAVELIN_ERROR_READ, "RAVELIN_ERROR_READ"},
        {RAVELIN_ERROR_FILE_SHORTER, "RAVELIN_ERROR_FILE_SHORTER"},
        {RAVELIN_ERROR_NO_FILE_ENTRY, "RAVELIN_ERROR_NO_FILE_ENTRY"},
        {2, "RAVELIN_UNKNOWN_STATUS"},
        {-23, "RAVELIN_UNKNOWN_STATUS"},
        {-1000, "RAVELIN_UNKNOWN_STATUS"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ravelin_status_name(c.status), c.name) << c.status;
    // The values are fixed for callers through a foreign-function interface.
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT, -1);
    EXPECT_EQ(RAVELIN_ERROR_CORRUPT_BLOCK, -5);
    EXPECT_EQ(RAVELIN_END, 1);
    EXPECT_EQ(RAVELIN_ERROR_FILE_SHORTER, -21);
    EXPECT_EQ(RAVELIN_ERROR_NO_FILE_ENTRY, -22);
}

TEST(ravelin_version, header_and_library_agree_on_0_1_0)
{
    EXPECT_STREQ(RAVELIN_VERSION_STRING, "0.1.0");
    EXPECT_EQ(RAVELIN_VERSION_NUMBER, 100);
    EXPECT_STREQ(ravelin_version_string(), RAVELIN_VERSION_STRING);
    EXPECT_EQ(ravelin_version_number(), RAVELIN_VERSION_NUMBER);
}

}  // namespace
