// Every input comes back from a block of every level, the fast level's
// (level-1 blocks) included. The compressor gets
// an output buffer of exactly n + n/32 + 1 bytes, its block is at most
// n + ceil(n/32) bytes, and decoding with maxout = n gives the input back
// (with maxout = n - 1 the block is refused). The entry points give the same
// bytes as the compressor they dispatch to.
#include "lib/codec/codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using compressor = int32_t (*)(const void*, int32_t, void*);

constexpr int32_t auto_level2_from = 65536;

// The level marker, bits 7-5 of byte 0, is 000 at level 1 and 001 at level
// 2, except that a level-2 block of 1 to 3 input bytes is a level-1 run.
bool level_marker_fits(int level, const uint8_t* block, int32_t n)
{
    int marker = block[0] >> 5;
    return marker == (level == 2 && n > 3 ? 1 : 0);
}

// Compresses with entry into a fresh buffer of the minimum room and checks
// that it gives expected (size bytes) exactly.
void check_same_block(compressor entry, const uint8_t* input, int32_t n,
                      const uint8_t* expected, int32_t size)
{
    uint8_t* again = new uint8_t[n + n / 32 + 1];
    if (entry(input, n, again) != size ||
        std::memcmp(again, expected, static_cast<size_t>(size)) != 0)
        std::abort();
    delete[] again;
}

int32_t compress_at_level1(const void* input, int32_t n, void* output)
{
    return compress_at_level(1, input, n, output);
}

int32_t compress_at_level2(const void* input, int32_t n, void* output)
{
    return compress_at_level(2, input, n, output);
}

// A block of `size` bytes that a compressor gave for the n input bytes: 0
// for an empty input; otherwise at most n + ceil(n/32) bytes with the level
// marker of `level` that decodes back to the input with maxout = n and is
// refused with n - 1. Aborts on a failure.
void check_block(int level, const uint8_t* input, int32_t n,
                 const uint8_t* block, int32_t size)
{
    if (n == 0) {
        if (size != 0)
            std::abort();
        return;
    }
    if (size <= 0 || size > n + (n + 31) / 32 ||
        !level_marker_fits(level, block, n))
        std::abort();

    uint8_t* decoded = new uint8_t[n];
    uint32_t length = static_cast<uint32_t>(size);
    uint32_t maxout = static_cast<uint32_t>(n);
    if (decompress_block(block, length, decoded, maxout) != n ||
        std::memcmp(decoded, input, static_cast<size_t>(n)) != 0)
        std::abort();
    if (decompress_block(block, length, decoded, maxout - 1) != 0)
        std::abort();
    delete[] decoded;
}

void check_level(int level, const uint8_t* input, int32_t n)
{
    compressor compress = level == 1 ? compress_level1 : compress_level2;
    uint8_t* block = new uint8_t[n + n / 32 + 1];
    int32_t size = compress(input, n, block);
    check_block(level, input, n, block, size);
    if (n != 0) {
        check_same_block(level == 1 ? compress_at_level1 : compress_at_level2,
                         input, n, block, size);
        if ((level == 2) == (n >= auto_level2_from))
            check_same_block(compress_auto, input, n, block, size);
    }
    delete[] block;
}

// Levels 3 to 9 write level-2 blocks (a level-1 run for 1 to 3 bytes).
void check_strong_level(int level, const uint8_t* input, int32_t n)
{
    uint8_t* block = new uint8_t[n + n / 32 + 1];
    check_block(2, input, n, block, compress_at_level(level, input, n, block));
    delete[] block;
}

// A fast level: a level-2 block within the same bounds, which decodes back
// to the input and needs all n bytes of output.
void check_fast_level(int32_t level, const uint8_t* input, int32_t n)
{
    uint8_t* block = new uint8_t[n + n / 32 + 1];
    const int32_t size = compress_at_level(level, input, n, block);
    if (n == 0) {
        if (size != 0)
            std::abort();
        delete[] block;
        return;
    }
    if (size <= 0 || size > n + (n + 31) / 32 || !level_marker_fits(2, block, n))
        std::abort();
    uint8_t* decoded = new uint8_t[n];
    const uint32_t length = static_cast<uint32_t>(size);
    const uint32_t maxout = static_cast<uint32_t>(n);
    if (decompress_block(block, length, decoded, maxout) != n ||
        std::memcmp(decoded, input, static_cast<size_t>(n)) != 0 ||
        decompress_block(block, length, decoded, maxout - 1) != 0)
        std::abort();
    delete[] decoded;
    delete[] block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t n = static_cast<int32_t>(size);
    uint8_t* input = new uint8_t[size];
    std::memcpy(input, data, size);
    check_level(1, input, n);
    check_level(2, input, n);
    for (int level = 3; level <= 9; ++level)
        check_strong_level(level, input, n);
    for (int32_t level = RAVELIN_LEVEL_FAST; level >= RAVELIN_LEVEL_FASTEST; --level)
        check_fast_level(level, input, n);
    delete[] input;
    return 0;
}
