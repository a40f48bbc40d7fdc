// Runs a block decoder under the buffer rules' watch: the block in a heap
// buffer of exactly its size (so AddressSanitizer sees any read past it) and
// the output between guard bytes that must come back untouched.
#ifndef RAVELIN_GUARDED_DECODE_H
#define RAVELIN_GUARDED_DECODE_H

#include "lib/codec/codec.h"
#include "tests/support/reference_codec.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <memory>

using block_decoder = int32_t (*)(const uint8_t* input, uint32_t length,
                                  uint8_t* output, uint32_t maxout);

inline int32_t fast_decoder(const uint8_t* input, uint32_t length,
                            uint8_t* output, uint32_t maxout)
{
    return decompress_block(input, length, output, maxout);
}

struct decode_outcome {
    int32_t result;
    bytes output;        // the maxout bytes of the output region
    bool guards_intact;  // nothing written before or after the region
};

constexpr size_t decode_guard_size = 64;
constexpr uint8_t decode_guard_fill = 0xA5;

inline decode_outcome guarded_decode(block_decoder decoder, const bytes& block,
                                     uint32_t maxout,
                                     uint8_t start_fill = 0xEE)
{
    std::unique_ptr<uint8_t[]> input(new uint8_t[block.size()]);
    if (!block.empty())
        std::memcpy(input.get(), block.data(), block.size());
    bytes area(decode_guard_size + maxout + decode_guard_size, decode_guard_fill);
    std::memset(area.data() + decode_guard_size, start_fill, maxout);
    decode_outcome outcome;
    outcome.result = decoder(input.get(), uint32_t(block.size()),
                             area.data() + decode_guard_size, maxout);
    outcome.output.assign(area.begin() + decode_guard_size,
                          area.begin() + decode_guard_size + maxout);
    outcome.guards_intact = true;
    for (size_t i = 0; i < decode_guard_size; ++i)
        if (area[i] != decode_guard_fill || area[decode_guard_size + maxout + i] != decode_guard_fill)
            outcome.guards_intact = false;
    return outcome;
}

// The first result bytes of the output: what an accepted block yields.
inline bytes produced_bytes(const decode_outcome& outcome)
{
    const size_t n = outcome.result > 0 ? size_t(outcome.result) : 0;
    return bytes(outcome.output.begin(), outcome.output.begin() + n);
}

#endif  // RAVELIN_GUARDED_DECODE_H
