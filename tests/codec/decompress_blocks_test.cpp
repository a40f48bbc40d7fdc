// ravelin_decompress_blocks against decompress_block (batch_decode.h) on
// what the compressors write (both levels and two fast levels) and on
// generated token streams: both levels
// with rejected, damaged, cut and tiny blocks and capacities too small and
// too large, in batches of every size that changes how many blocks run side
// by side. The hand-made blocks of decompress_block_test.cpp go through it
// too.
#include "tests/codec/batch_decode.h"
#include "tests/codec/block_fixtures.h"
#include "tests/codec/generated_blocks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace batch_decode;

// Capacities around the decoded size: exact, one short, one and many over,
// half and none.
std::vector<uint32_t> capacities_around(uint32_t size)
{
    return {size, size - (size > 0), size + 1, size + 200, size / 2, 0};
}

// input's block at level (its room is checked by the compressor tests).
bytes compress_at(int32_t level, const bytes& input)
{
    bytes block(room_for(input.size()));
    block.resize(size_t(compress_at_level(level, input.data(),
                                          int32_t(input.size()),
                                          block.data())));
    return block;
}

std::vector<decode_job> compressed_jobs()
{
    std::vector<decode_job> jobs;
    const size_t sizes[] = {1, 3, 4, 40, 100, 1000, 20000, 65536, 90000};
    for (size_t size : sizes) {
        const uint32_t seed = uint32_t(size);
        const std::pair<const char*, bytes> inputs[] = {
            {"text", text_like_bytes(size, seed)},
            {"random", random_bytes(size, seed)},
            {"period 3", periodic(size, 3, seed)},
            {"period 40", periodic(size, 40, seed)},
            {"one byte", repeated(0x61, size)},
        };
        for (const auto& input : inputs) {
            for (int32_t level :
                 {1, 2, int32_t(RAVELIN_LEVEL_FAST), int32_t(RAVELIN_LEVEL_FASTEST)}) {
                const bytes block = compress_at(level, input.second);
                for (uint32_t capacity : capacities_around(uint32_t(size)))
                    jobs.push_back({std::string(input.first) + " " +
                                        std::to_string(size) + " level " +
                                        std::to_string(level) + " capacity " +
                                        std::to_string(capacity),
                                    block, capacity});
            }
        }
    }
    return jobs;
}

// What the compressors write, at both levels and many capacities: batches
// of 1 to 9 blocks start and end the side-by-side loop with every number of
// lanes, and one batch holds them all.
TEST(decompress_blocks, compressed_data_in_batches_of_every_size)
{
    const std::vector<decode_job> jobs = compressed_jobs();
    for (size_t batch_size = 1; batch_size <= 9; ++batch_size)
        expect_batches_match_single(jobs, batch_size);
    expect_batch_matches_single(jobs);
}

// Generated token streams of both levels (every distance class, overlapping
// copies, long extensions), as they are, mutated and cut, with capacities
// short and long, the levels interleaved in one batch.
TEST(decompress_blocks, generated_damaged_and_cut_blocks)
{
    std::vector<decode_job> jobs;
    for (uint32_t seed = 0; seed < 600; ++seed) {
        const int level = 1 + int(seed % 2);
        const generated_block g = generate_block(level, seed);
        rng r{seed * 7919u + 3};
        const std::string what = "seed " + std::to_string(seed);
        jobs.push_back({what, g.block, g.size});
        jobs.push_back({what + " room", g.block, g.size + r.below(100)});
        jobs.push_back({what + " short", g.block, r.below(g.size + 1)});
        bytes mutated = g.block;
        for (uint32_t k = r.between(1, 3); k > 0; --k)
            mutated[r.below(uint32_t(mutated.size()))] = uint8_t(r.next());
        jobs.push_back({what + " mutated", mutated, g.size + r.below(300)});
        jobs.push_back({what + " cut",
                        bytes(g.block.begin(),
                              g.block.begin() +
                                  r.below(uint32_t(g.block.size()))),
                        g.size});
    }
    expect_batch_matches_single(jobs);
    expect_batches_match_single(jobs, 3);
}

// A lane leaves the loop a move's room before either buffer ends: every
// capacity and every cut of a block of the widest tokens around those
// points, several such blocks in flight at once.
TEST(decompress_blocks, capacities_and_cuts_near_the_ends)
{
    for (int level = 1; level <= 2; ++level) {
        const generated_block g = widest_steps(level);
        std::vector<decode_job> jobs;
        for (uint32_t capacity = g.size - 400; capacity <= g.size + 40;
             ++capacity)
            jobs.push_back({"capacity " + std::to_string(capacity), g.block,
                            capacity});
        for (size_t cut = g.block.size() - 80; cut < g.block.size(); ++cut)
            jobs.push_back({"cut " + std::to_string(cut),
                            bytes(g.block.begin(), g.block.begin() + cut),
                            g.size});
        expect_batch_matches_single(jobs);
    }
}

TEST(decompress_blocks, no_blocks)
{
    ravelin_decompress_blocks(0, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
