// Compress and expand at both levels and at the fast level: every block
// comes back as its input, through the fast decoder and the byte-at-a-time
// reference, when the output holds exactly the input's size, is rejected
// with one byte less, and never spills past the output or the compressor's
// room.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/codec/guarded_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Random bytes whose only repeats are 5 to 40 bytes copied from 9000 to
// 70000 bytes back: only far matches find them.
bytes far_only(size_t n, uint32_t seed)
{
    bytes data = random_bytes(n, seed);
    for (size_t at = 70000, k = 0; at + 40 < n; at += 997, ++k) {
        const size_t back = 9000 + (k * 7919) % 61000;
        const size_t length = 5 + k % 36;
        for (size_t i = 0; i < length; ++i)
            data[at + i] = data[at + i - back];
    }
    return data;
}

struct data_shape {
    const char* name;
    bytes (*make)(size_t n, uint32_t seed);
};

const data_shape data_shapes[] = {
    {"random", random_bytes},
    {"text", text_like_bytes},
    {"runs", [](size_t n, uint32_t s) {
         bytes d = random_bytes(n, s);
         for (size_t i = 0; i < n; ++i)
             d[i] = uint8_t(d[i / 97 * 97] & 3);
         return d;
     }},
    {"period 1", [](size_t n, uint32_t s) { return periodic(n, 1, s); }},
    {"period 2", [](size_t n, uint32_t s) { return periodic(n, 2, s); }},
    {"period 3", [](size_t n, uint32_t s) { return periodic(n, 3, s); }},
    {"period 8191", [](size_t n, uint32_t s) { return periodic(n, 8191, s); }},
    {"period 8192", [](size_t n, uint32_t s) { return periodic(n, 8192, s); }},
    {"period 73724",
     [](size_t n, uint32_t s) { return periodic(n, 73724, s); }},
    {"far only", far_only},
};

struct named_compressor {
    const char* name;
    compress_function compress;
};

const named_compressor compressors[] = {
    {"level 1", compress_level1},
    {"level 2", compress_level2},
    {"fast", [](const void* in, int32_t n, void* out) {
         return compress_at_level(RAVELIN_LEVEL_FAST, in, n, out);
     }},
    {"fastest", [](const void* in, int32_t n, void* out) {
         return compress_at_level(RAVELIN_LEVEL_FASTEST, in, n, out);
     }},
};

void expect_round_trip(const bytes& input, const std::string& name)
{
    for (const named_compressor& c : compressors) {
        SCOPED_TRACE(name + ", " + c.name);
        const bytes block = compress_checked(c.compress, input);
        if (input.empty()) {
            ASSERT_TRUE(block.empty());
            continue;
        }
        const uint32_t n = uint32_t(input.size());
        for (block_decoder decode : {fast_decoder, reference_decompress}) {
            const decode_outcome exact = guarded_decode(decode, block, n);
            ASSERT_EQ(exact.result, int32_t(n));
            ASSERT_EQ(exact.output, input);
            ASSERT_TRUE(exact.guards_intact);
            const decode_outcome short_one =
                guarded_decode(decode, block, n - 1);
            ASSERT_EQ(short_one.result, 0);
            ASSERT_TRUE(short_one.guards_intact);
        }
    }
}

TEST(codec_roundtrip, every_length_to_300)
{
    for (const data_shape& s : data_shapes)
        for (size_t n = 0; n <= 300; ++n)
            expect_round_trip(s.make(n, uint32_t(n)),
                              std::string(s.name) + ", " + std::to_string(n));
}

TEST(codec_roundtrip, long_inputs)
{
    const size_t lengths[] = {8193, 65536, 73725, 150001, 1 << 20, 3 << 20};
    for (const data_shape& s : data_shapes)
        for (size_t n : lengths)
            expect_round_trip(s.make(n, 3),
                              std::string(s.name) + ", " + std::to_string(n));
}

}  // namespace
