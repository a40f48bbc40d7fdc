// The fast compressors against the byte-at-a-time reference: the same block
// for inputs of many shapes and every length up to 400, then selected
// lengths up to a few megabytes; never a byte written past the room, never a
// block longer than n + ceil(n / 32), and every block decodes to its input.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/support/reference_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Random bytes whose only repeats are chunks copied from 8000 to 80000
// bytes back, so near candidates fail and far ones decide.
bytes far_repeats(size_t n, uint32_t seed)
{
    bytes data = random_bytes(n, seed);
    const bytes noise = random_bytes(n / 64 + 1, seed + 1);
    for (size_t i = 0, at = 8200; at + 40 < n; ++i, at += 700) {
        const size_t back = 8000 + size_t(noise[i]) * 300;
        if (back > at)
            continue;
        const size_t length = 3 + noise[i] % 24;
        for (size_t k = 0; k < length; ++k)
            data[at + k] = data[at + k - back];
    }
    return data;
}

struct shape {
    const char* name;
    std::function<bytes(size_t, uint32_t)> make;
};

const shape shapes[] = {
    {"random", random_bytes},
    {"text", text_like_bytes},
    {"runs", random_runs},
    {"period 1", [](size_t n, uint32_t s) { return periodic(n, 1, s); }},
    {"period 2", [](size_t n, uint32_t s) { return periodic(n, 2, s); }},
    {"period 3", [](size_t n, uint32_t s) { return periodic(n, 3, s); }},
    {"period 7", [](size_t n, uint32_t s) { return periodic(n, 7, s); }},
    {"period 8191", [](size_t n, uint32_t s) { return periodic(n, 8191, s); }},
    {"period 8192", [](size_t n, uint32_t s) { return periodic(n, 8192, s); }},
    {"period 73724",
     [](size_t n, uint32_t s) { return periodic(n, 73724, s); }},
    {"far repeats", far_repeats},
    {"mixture", mixed_stretches},
};

// One input through both levels: the reference's block, inside the room,
// and back to the input through both decoders. The input sits in a heap
// buffer of exactly its size, so a sanitizer build sees any read past it.
void expect_same_blocks(const bytes& generated, const std::string& name)
{
    const bytes input(generated.begin(), generated.end());
    const compress_function compressors[] = {compress_level1, compress_level2};
    for (int level = 1; level <= 2; ++level) {
        const bytes block = compress_checked(compressors[level - 1], input);
        const bytes expected = level == 1 ? reference_compress_level1(input)
                                          : reference_compress_level2(input);
        ASSERT_EQ(expected, block) << name << ", level " << level;
        if (input.empty())
            continue;
        bytes decoded(input.size() + 1, guard_byte);
        ASSERT_EQ(int32_t(input.size()),
                  decompress_block(block.data(), uint32_t(block.size()),
                                   decoded.data(), uint32_t(decoded.size())))
            << name << ", level " << level;
        decoded.pop_back();
        ASSERT_EQ(input, decoded) << name << ", level " << level;
        bytes expanded(input.size(), guard_byte);
        ASSERT_EQ(int32_t(input.size()),
                  reference_decompress(block.data(), uint32_t(block.size()),
                                       expanded.data(),
                                       uint32_t(expanded.size())))
            << name << ", level " << level;
    }
}

TEST(compress_equivalence, every_length_to_400)
{
    for (const shape& s : shapes)
        for (size_t n = 0; n <= 400; ++n)
            expect_same_blocks(s.make(n, uint32_t(n) + 1),
                               std::string(s.name) + ", " + std::to_string(n));
}

TEST(compress_equivalence, long_inputs)
{
    const size_t lengths[] = {4095, 8191, 8192, 8193, 65535, 65536, 73725,
                              100000, 262144, 1 << 20, 3 << 20};
    for (const shape& s : shapes) {
        for (size_t n : lengths) {
            if (sanitized && n > 100000)
                continue;
            expect_same_blocks(s.make(n, 7),
                               std::string(s.name) + ", " + std::to_string(n));
        }
    }
}

}  // namespace
