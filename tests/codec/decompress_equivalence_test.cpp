// The fast decoder against the byte-at-a-time reference on generated token
// streams of both levels: every distance class (1 to 8, 9 to 16, 8191,
// 8192, far, equal to the bytes produced), overlapping matches, long length
// extensions, then the same blocks mutated, cut and given other capacities.
#include "tests/codec/generated_blocks.h"
#include "tests/codec/guarded_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

void expect_same_decoding(const bytes& block, uint32_t maxout,
                          const std::string& what)
{
    const decode_outcome fast = guarded_decode(fast_decoder, block, maxout);
    const decode_outcome ref = guarded_decode(reference_decompress, block, maxout);
    ASSERT_EQ(fast.result, ref.result) << what;
    ASSERT_EQ(produced_bytes(fast), produced_bytes(ref)) << what;
    ASSERT_TRUE(fast.guards_intact) << what;
}

constexpr uint32_t blocks_per_level = 4000;

TEST(decompress_equivalence, generated_blocks_decode_alike)
{
    for (int level = 1; level <= 2; ++level) {
        for (uint32_t seed = 0; seed < blocks_per_level; ++seed) {
            const std::string what = "level " + std::to_string(level) +
                                     " seed " + std::to_string(seed);
            const generated_block g = generate_block(level, seed);
            const decode_outcome ref =
                guarded_decode(reference_decompress, g.block, g.size);
            ASSERT_EQ(ref.result, int32_t(g.size)) << what;
            expect_same_decoding(g.block, g.size, what);
            rng r{seed + 99};
            expect_same_decoding(g.block, g.size + r.below(64), what + " room");
            expect_same_decoding(g.block, r.below(g.size + 1), what + " short");
        }
    }
}

TEST(decompress_equivalence, damaged_blocks_decode_alike)
{
    for (int level = 1; level <= 2; ++level) {
        for (uint32_t seed = 0; seed < blocks_per_level; ++seed) {
            const std::string what = "level " + std::to_string(level) +
                                     " seed " + std::to_string(seed);
            const generated_block g = generate_block(level, seed);
            rng r{seed * 31 + 5};
            bytes mutated = g.block;
            const uint32_t flips = r.between(1, 3);
            for (uint32_t k = 0; k < flips; ++k)
                mutated[r.below(uint32_t(mutated.size()))] = uint8_t(r.next());
            expect_same_decoding(mutated, g.size + r.below(300), what + " mutated");
            const bytes cut(g.block.begin(),
                            g.block.begin() + r.below(uint32_t(g.block.size())));
            expect_same_decoding(cut, g.size, what + " cut");
        }
    }
}

// The decoder leaves its fast loop some hundred bytes before either buffer
// ends: every capacity and every cut around those points.
TEST(decompress_equivalence, ends_near_the_fast_loop_margins)
{
    for (int level = 1; level <= 2; ++level) {
        const generated_block g = widest_steps(level);
        const std::string what = "level " + std::to_string(level);
        ASSERT_EQ(guarded_decode(reference_decompress, g.block, g.size).result,
                  int32_t(g.size)) << what;
        for (uint32_t maxout = g.size - 700; maxout <= g.size + 8; ++maxout)
            expect_same_decoding(g.block, maxout,
                                 what + " maxout " + std::to_string(maxout));
        for (size_t cut = 0; cut < g.block.size(); ++cut)
            expect_same_decoding(bytes(g.block.begin(), g.block.begin() + cut),
                                 g.size, what + " cut " + std::to_string(cut));
    }
}

}  // namespace

namespace {

// A block whose last token is a match of `length` bytes at `distance`,
// after literal runs that give it enough history.
generated_block ending_in_match(int level, uint32_t length, uint32_t distance)
{
    rng r{length * 131u + distance};
    generated_block g;
    emit_literal_run(g.block, r, 32, uint32_t(level - 1) << 5);
    g.size = 32;
    while (g.size < distance) {
        emit_literal_run(g.block, r, 32, 0);
        g.size += 32;
    }
    emit_match(g.block, level, length, distance);
    g.size += length;
    return g;
}

}  // namespace

// A long match that ends where the output ends is copied in bulk up to its
// last bytes, which go one at a time: every distance class, lengths on both
// sides of that split, and capacities just too small.
TEST(decompress_equivalence, long_match_at_the_end_of_the_output)
{
    const uint32_t distances[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 40, 300};
    const uint32_t lengths[] = {9, 16, 31, 32, 33, 34, 47, 48, 49, 200, 264,
                                265, 1000, 36309};
    for (int level = 1; level <= 2; ++level) {
        for (uint32_t distance : distances) {
            for (uint32_t length : lengths) {
                if (level == 1 && length > 264)
                    continue;
                const generated_block g =
                    ending_in_match(level, length, distance);
                const std::string what = "level " + std::to_string(level) +
                                         " length " + std::to_string(length) +
                                         " distance " + std::to_string(distance);
                ASSERT_EQ(guarded_decode(reference_decompress, g.block, g.size)
                              .result,
                          int32_t(g.size)) << what;
                for (uint32_t maxout : {g.size, g.size - 1, g.size + 1,
                                        g.size + 15, g.size + 16})
                    expect_same_decoding(g.block, maxout,
                                         what + " maxout " +
                                             std::to_string(maxout));
            }
        }
    }
}
