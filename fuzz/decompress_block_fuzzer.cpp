// Arbitrary bytes as a compressed block. The first three bytes give maxout
// (little-endian, the top six bits dropped so the output stays below
// 256 KiB) and the rest is the block. Both buffers end exactly at their
// size, so that AddressSanitizer reports any read or write past them.
#include "codec/codec.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t maxout_bytes = 3;
constexpr uint32_t maxout_mask = 0x3FFFF;
constexpr uint8_t untouched = 0xA5;

// One output arena for all runs, its bytes from maxout on poisoned: a fresh
// 256 KiB allocation per run would cost more than the decoding.
uint8_t* output_arena()
{
    static uint8_t* arena = new uint8_t[maxout_mask + 1];
    return arena;
}

// One memcmp rather than a loop, which the coverage instrumentation would
// slow down byte by byte.
bool untouched_output(const uint8_t* output, uint32_t maxout)
{
    return maxout == 0 ||
           (output[0] == untouched &&
            std::memcmp(output, output + 1, maxout - 1) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < maxout_bytes)
        return 0;
    uint32_t maxout = (data[0] | data[1] << 8 | data[2] << 16) & maxout_mask;
    uint32_t length = static_cast<uint32_t>(size - maxout_bytes);
    uint8_t* block = new uint8_t[length];
    std::memcpy(block, data + maxout_bytes, length);
    uint8_t* output = output_arena();
    ASAN_UNPOISON_MEMORY_REGION(output, maxout_mask + 1);
    std::memset(output, untouched, maxout);
    ASAN_POISON_MEMORY_REGION(output + maxout, maxout_mask + 1 - maxout);

    int32_t result = decompress_block(block, length, output, maxout);
    if (result < 0 || static_cast<uint32_t>(result) > maxout)
        std::abort();
    // An unknown level marker is refused before anything is written.
    if (length > 0 && block[0] >= 0x40 &&
        (result != 0 || !untouched_output(output, maxout)))
        std::abort();

    delete[] block;
    return 0;
}
