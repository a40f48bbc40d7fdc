// Runs a batch of blocks through ravelin_decompress_blocks and each block
// through decompress_block, and expects the same result and, for a block
// that is accepted, the same decoded bytes (the bytes past them, inside
// the capacity, are each decoder's scratch), with guard bytes around every
// output that neither may touch and every block in a heap buffer of exactly
// its size (so that AddressSanitizer sees a read past it).
#ifndef RAVELIN_BATCH_DECODE_H
#define RAVELIN_BATCH_DECODE_H

#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace batch_decode {

struct decode_job {
    std::string name;
    bytes block;
    uint32_t capacity;
};

constexpr size_t output_guard = 64;

// The output area of job i: guards around capacity bytes of a pattern that
// differs from byte to byte, so that a byte written where the other decoder
// leaves it shows.
inline bytes output_area(size_t i, uint32_t capacity)
{
    bytes area(output_guard + capacity + output_guard, guard_byte);
    for (uint32_t k = 0; k < capacity; ++k)
        area[output_guard + k] = uint8_t(i * 37 + k * 11 + (k >> 8));
    return area;
}

// The first offset at which a and b differ, or -1.
inline long first_difference(const bytes& a, const bytes& b)
{
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        if (a[k] != b[k])
            return long(k);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

// Decodes the jobs as one batch and one by one, and expects the same result
// and the same decoded bytes for every job, and the guards whole.
inline void expect_batch_matches_single(const std::vector<decode_job>& jobs)
{
    const size_t n = jobs.size();
    std::vector<std::unique_ptr<uint8_t[]>> blocks(n);
    std::vector<const void*> inputs(n);
    std::vector<uint32_t> lengths(n);
    std::vector<uint32_t> capacities(n);
    std::vector<bytes> areas(n);
    std::vector<void*> outputs(n);
    for (size_t i = 0; i < n; ++i) {
        const bytes& block = jobs[i].block;
        blocks[i].reset(new uint8_t[block.size()]);
        std::copy(block.begin(), block.end(), blocks[i].get());
        inputs[i] = blocks[i].get();
        lengths[i] = uint32_t(block.size());
        capacities[i] = jobs[i].capacity;
        areas[i] = output_area(i, jobs[i].capacity);
        outputs[i] = areas[i].data() + output_guard;
    }
    std::vector<int32_t> results(n, -7);
    ravelin_decompress_blocks(n, inputs.data(), lengths.data(), outputs.data(),
                              capacities.data(), results.data());
    for (size_t i = 0; i < n; ++i) {
        bytes single = output_area(i, jobs[i].capacity);
        const int32_t expected =
            decompress_block(blocks[i].get(), lengths[i],
                             single.data() + output_guard, capacities[i]);
        ASSERT_EQ(expected, results[i]) << jobs[i].name;
        const size_t decoded = size_t(expected > 0 ? expected : 0);
        const long at = first_difference(
            bytes(single.begin() + output_guard,
                  single.begin() + output_guard + decoded),
            bytes(areas[i].begin() + output_guard,
                  areas[i].begin() + output_guard + decoded));
        ASSERT_EQ(-1, at) << jobs[i].name << ": output offset " << at;
        for (const bytes* area : {&single, &areas[i]})
            for (size_t k = 0; k < output_guard; ++k)
                ASSERT_TRUE((*area)[k] == guard_byte &&
                            (*area)[area->size() - 1 - k] == guard_byte)
                    << jobs[i].name << ": written outside the capacity";
    }
}

// The jobs in batches of batch_size (the last one shorter).
inline void expect_batches_match_single(const std::vector<decode_job>& jobs,
                                 size_t batch_size)
{
    for (size_t at = 0; at < jobs.size(); at += batch_size) {
        const size_t end = std::min(jobs.size(), at + batch_size);
        expect_batch_matches_single(
            std::vector<decode_job>(jobs.begin() + at, jobs.begin() + end));
    }
}

}  // namespace batch_decode

#endif  // RAVELIN_BATCH_DECODE_H
