// Inputs and checks shared by the compressor tests: byte patterns to build
// inputs from, and compression into a buffer of exactly the room the buffer
// rules ask for, with guard bytes behind it.
#ifndef RAVELIN_BLOCK_FIXTURES_H
#define RAVELIN_BLOCK_FIXTURES_H

#include "ravelin/block.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

using compress_function = int32_t (*)(const void*, int32_t, void*);

inline bytes repeated(uint8_t value, size_t count)
{
    return bytes(count, value);
}

inline bytes ascending(uint8_t first, size_t count)
{
    bytes data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = uint8_t(first + i);
    return data;
}

inline bytes joined(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline bytes times(const bytes& part, size_t count)
{
    bytes all;
    for (size_t i = 0; i < count; ++i)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// n bytes repeating a random unit of period bytes.
inline bytes periodic(size_t n, size_t period, uint32_t seed)
{
    const bytes unit = random_bytes(period, seed);
    bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = unit[i % period];
    return data;
}

// Runs of one byte value of random lengths, some long.
inline bytes random_runs(size_t n, uint32_t seed)
{
    const bytes noise = random_bytes(n + 2, seed);
    bytes data;
    for (size_t i = 0; data.size() < n; i += 2) {
        const size_t length = noise[i] < 32 ? noise[i] * 40 : noise[i] % 9 + 1;
        data.insert(data.end(), std::min(length, n - data.size()),
                    noise[i + 1] % 4);
    }
    return data;
}

// Stretches of text, random bytes, runs and a copy of an earlier stretch.
inline bytes mixed_stretches(size_t n, uint32_t seed)
{
    bytes data;
    const bytes noise = random_bytes(64, seed);
    for (size_t i = 0; data.size() < n; ++i) {
        const size_t length = 200 + noise[i % 64] * 37;
        bytes part;
        switch (noise[(i + 7) % 64] % 4) {
        case 0: part = text_like_bytes(length, seed + uint32_t(i)); break;
        case 1: part = random_bytes(length, seed + uint32_t(i)); break;
        case 2: part = random_runs(length, seed + uint32_t(i)); break;
        default:
            part = data.size() > length
                       ? bytes(data.begin(), data.begin() + length)
                       : bytes(length, 0x20);
        }
        data.insert(data.end(), part.begin(), part.end());
    }
    data.resize(n);
    return data;
}

// An input paired with the block it must give.
struct block_case {
    const char* name;
    bytes input;
    bytes block;
};

constexpr uint8_t guard_byte = 0xA5;
constexpr size_t guard_size = 16;

// The room of n + n/32 + 1 bytes that a compressor may use for n input bytes.
inline size_t room_for(size_t n)
{
    return n + n / 32 + 1;
}

// Compresses input into exactly its room followed by guard bytes, checks
// that the guard is untouched and that the block fits in length +
// ceil(length / 32) bytes, and returns the block. When room is given it gets
// the whole room, bytes past the block included.
inline bytes compress_checked(compress_function compress, const bytes& input,
                              bytes* room = nullptr)
{
    const size_t n = input.size();
    bytes output(room_for(n) + guard_size, guard_byte);
    const int32_t size = compress(input.data(), int32_t(n), output.data());
    EXPECT_GE(size, 0);
    EXPECT_LE(size_t(size), n + (n + 31) / 32);
    for (size_t i = room_for(n); i < output.size(); ++i)
        EXPECT_EQ(guard_byte, output[i]) << "written past the room at " << i;
    if (room != nullptr)
        *room = bytes(output.begin(), output.begin() + room_for(n));
    return bytes(output.begin(), output.begin() + size);
}

// compress_at_level at levels 3 to 9, each a compress_function.
template <int level>
int32_t compress_at_strong_level(const void* input, int32_t n, void* output)
{
    return compress_at_level(level, input, n, output);
}

// The block of compress_at_level at level (3 to 9) for input, through
// compress_checked.
inline bytes compress_strong(int level, const bytes& input)
{
    static const compress_function compressors[] = {
        compress_at_strong_level<3>, compress_at_strong_level<4>,
        compress_at_strong_level<5>, compress_at_strong_level<6>,
        compress_at_strong_level<7>, compress_at_strong_level<8>,
        compress_at_strong_level<9>};
    return compress_checked(compressors[level - 3], input);
}

#endif  // RAVELIN_BLOCK_FIXTURES_H
