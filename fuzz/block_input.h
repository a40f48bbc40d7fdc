// The input layout of the block decoder fuzzers: the first three bytes give
// maxout (little-endian, the top six bits dropped so the output stays below
// 256 KiB) and the rest is the block. Both buffers end exactly at their
// size, so that AddressSanitizer reports any read or write past them.
#ifndef RAVELIN_FUZZ_BLOCK_INPUT_H
#define RAVELIN_FUZZ_BLOCK_INPUT_H

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t maxout_bytes = 3;
constexpr uint32_t maxout_mask = 0x3FFFF;
constexpr int output_slots = 12;

struct block_input {
    uint8_t* block;  // new[] of exactly length bytes
    uint32_t length;
    uint32_t maxout;
};

// False when data is too short to hold maxout.
inline bool take_block_input(const uint8_t* data, size_t size,
                             block_input* input)
{
    if (size < maxout_bytes)
        return false;
    input->maxout = (data[0] | data[1] << 8 | data[2] << 16) & maxout_mask;
    input->length = static_cast<uint32_t>(size - maxout_bytes);
    input->block = new uint8_t[input->length];
    std::memcpy(input->block, data + maxout_bytes, input->length);
    return true;
}

// An output buffer of maxout bytes filled with fill, from one arena per slot
// whose bytes from maxout on are poisoned: a fresh 256 KiB allocation per
// run would cost more than the decoding.
inline uint8_t* exact_output(int slot, uint32_t maxout, uint8_t fill)
{
    static uint8_t* arenas[output_slots] = {};
    if (arenas[slot] == nullptr)
        arenas[slot] = new uint8_t[maxout_mask + 1];
    uint8_t* output = arenas[slot];
    ASAN_UNPOISON_MEMORY_REGION(output, maxout_mask + 1);
    std::memset(output, fill, maxout);
    ASAN_POISON_MEMORY_REGION(output + maxout, maxout_mask + 1 - maxout);
    return output;
}

#endif  // RAVELIN_FUZZ_BLOCK_INPUT_H
