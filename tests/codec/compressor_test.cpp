// The compressor object (ravelin_compressor_*): its blocks are
// compress_at_level's byte for byte at every level, before and after a
// reset and whatever it compressed before; compressors on many threads at
// once give the blocks of one thread; and every refusal is told apart, with
// the compressor and the output left as they were.
#include "ravelin/block.h"
#include "tests/codec/block_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int32_t every_level[] = {RAVELIN_LEVEL_FAST, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Inputs of the sizes where the compressors change course (no bytes, the
// short block of 1 to 3, a first long one) and of the archive's blocks,
// repeating and not.
std::vector<bytes> sample_inputs()
{
    return {bytes{},
            bytes{0x41},
            ascending(7, 3),
            ascending(7, 4),
            text_like_bytes(1000, 1),
            mixed_stretches(65536, 2),
            random_bytes(65536, 3),
            periodic(150000, 8192, 4)};
}

bytes at_level(int32_t level, const bytes& input)
{
    bytes block(room_for(input.size()));
    const int32_t size = compress_at_level(level, input.data(),
                                           int32_t(input.size()), block.data());
    block.resize(size_t(size));
    return block;
}

bytes with(ravelin_compressor* compressor, const bytes& input)
{
    bytes block(room_for(input.size()));
    const int32_t size = ravelin_compressor_compress(
        compressor, input.data(), int32_t(input.size()), block.data(),
        int32_t(block.size()));
    EXPECT_GE(size, 0) << ravelin_status_name(size);
    block.resize(size > 0 ? size_t(size) : 0);
    return block;
}

struct compressor_deleter {
    void operator()(ravelin_compressor* c) const { ravelin_compressor_free(c); }
};
using compressor_ptr = std::unique_ptr<ravelin_compressor, compressor_deleter>;

compressor_ptr make_compressor(int32_t level)
{
    ravelin_compressor* made = nullptr;
    EXPECT_EQ(RAVELIN_OK, ravelin_compressor_create(level, &made));
    EXPECT_NE(nullptr, made);
    return compressor_ptr(made);
}

}  // namespace

TEST(compressor, gives_the_blocks_of_compress_at_level_at_every_level)
{
    const std::vector<bytes> inputs = sample_inputs();
    for (int32_t level : every_level) {
        SCOPED_TRACE("level " + std::to_string(level));
        compressor_ptr compressor = make_compressor(level);
        // Twice over, so that the second pass runs in an area that the
        // first left full.
        for (int pass = 0; pass < 2; ++pass)
            for (const bytes& input : inputs)
                EXPECT_EQ(at_level(level, input), with(compressor.get(), input))
                    << input.size() << " bytes, pass " << pass;
    }
}

TEST(compressor, reset_to_each_level_gives_that_levels_blocks)
{
    const bytes input = mixed_stretches(65536, 5);
    compressor_ptr compressor = make_compressor(9);
    const bytes at9 = with(compressor.get(), input);
    EXPECT_EQ(at_level(9, input), at9);
    // Down and up through every level, the area kept across the weak ones.
    for (int32_t level : every_level) {
        ASSERT_EQ(RAVELIN_OK, ravelin_compressor_reset(compressor.get(), level));
        EXPECT_EQ(at_level(level, input), with(compressor.get(), input))
            << "level " << level;
    }
    // A compressor made at a weak level gets its area at the reset.
    compressor_ptr weak = make_compressor(1);
    ASSERT_EQ(RAVELIN_OK, ravelin_compressor_reset(weak.get(), 9));
    EXPECT_EQ(at9, with(weak.get(), input));
    // A refused reset leaves the level as it was.
    for (int32_t bad : {0, 10, -10, INT32_MIN, INT32_MAX})
        EXPECT_EQ(RAVELIN_ERROR_BAD_LEVEL,
                  ravelin_compressor_reset(weak.get(), bad));
    EXPECT_EQ(at9, with(weak.get(), input));
}

// Eight threads, each with a compressor of its own at a level of its own,
// compress the same inputs at once, several rounds over: every block is
// the one compress_at_level gives on this thread.
TEST(compressor, threaded_compressors_give_the_blocks_of_one_thread)
{
    const std::vector<bytes> inputs = {text_like_bytes(65536, 6),
                                       mixed_stretches(40000, 7),
                                       random_bytes(3000, 8)};
    const int32_t levels[] = {3, 9, 1, 6, RAVELIN_LEVEL_FAST, 2, 8, 4};
    std::vector<std::vector<bytes>> expected;
    for (int32_t level : levels) {
        expected.emplace_back();
        for (const bytes& input : inputs)
            expected.back().push_back(at_level(level, input));
    }
    std::vector<std::vector<bytes>> got(std::size(levels));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(levels); ++t)
        threads.emplace_back([&, t] {
            ravelin_compressor* compressor = nullptr;
            if (ravelin_compressor_create(levels[t], &compressor) != RAVELIN_OK)
                return;
            for (int round = 0; round < 2; ++round)
                for (const bytes& input : inputs)
                    got[t].push_back(with(compressor, input));
            ravelin_compressor_free(compressor);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < std::size(levels); ++t) {
        std::vector<bytes> twice = expected[t];
        twice.insert(twice.end(), expected[t].begin(), expected[t].end());
        EXPECT_EQ(twice, got[t]) << "level " << levels[t];
    }
}

TEST(compressor, refusals_are_told_apart_and_touch_nothing)
{
    ravelin_compressor* made = reinterpret_cast<ravelin_compressor*>(&made);
    for (int32_t bad : {0, 10, -10, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(RAVELIN_ERROR_BAD_LEVEL, ravelin_compressor_create(bad, &made))
            << bad;
        EXPECT_EQ(nullptr, made);
    }
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT, ravelin_compressor_create(3, nullptr));
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT, ravelin_compressor_reset(nullptr, 3));
    ravelin_compressor_free(nullptr);

    const bytes input = text_like_bytes(1000, 9);
    const int32_t n = int32_t(input.size());
    const int32_t bound = RAVELIN_COMPRESS_BOUND(n);
    bytes out(size_t(bound) + 1, 0xA5);
    const bytes untouched = out;
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT,
              ravelin_compressor_compress(nullptr, input.data(), n, out.data(),
                                          bound));
    for (int32_t level : {3, 1}) {
        compressor_ptr compressor = make_compressor(level);
        ravelin_compressor* c = compressor.get();
        const struct {
            const void* input;
            int32_t length;
            void* output;
            int32_t capacity;
            int32_t expected;
        } cases[] = {
            {input.data(), -1, out.data(), bound, RAVELIN_ERROR_BAD_ARGUMENT},
            {input.data(), n, out.data(), -1, RAVELIN_ERROR_BAD_ARGUMENT},
            {nullptr, n, out.data(), bound, RAVELIN_ERROR_BAD_ARGUMENT},
            {input.data(), n, nullptr, bound, RAVELIN_ERROR_BAD_ARGUMENT},
            {input.data(), RAVELIN_MAX_INPUT_SIZE + 1, out.data(), INT32_MAX,
             RAVELIN_ERROR_INPUT_TOO_LARGE},
            {input.data(), n, out.data(), bound - 1,
             RAVELIN_ERROR_OUTPUT_TOO_SMALL},
            {nullptr, 0, nullptr, 0, 0},  // an empty input: an empty block
        };
        for (const auto& k : cases) {
            EXPECT_EQ(k.expected, ravelin_compressor_compress(
                                      c, k.input, k.length, k.output, k.capacity))
                << "level " << level << ", length " << k.length
                << ", capacity " << k.capacity;
            EXPECT_EQ(untouched, out);
        }
        // Each refusal is ravelin_compress's for the same call.
        for (const auto& k : cases)
            EXPECT_EQ(ravelin_compress(level, k.input, k.length, k.output,
                                       k.capacity),
                      ravelin_compressor_compress(c, k.input, k.length,
                                                  k.output, k.capacity));
        // And the compressor still works.
        EXPECT_EQ(at_level(level, input), with(c, input));
    }
}
