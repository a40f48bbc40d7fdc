// The fast level's blocks, token by token, against the rules of level-1
// blocks that readers and the level-1 compressor keep: level marker 0, a
// first run holding input bytes 0 and 1, runs of 1 to 32 bytes that follow
// each other only after a full one, matches of 3 to 264 bytes at distances
// 1 to 8191 that start before n - 12 and end by n - 3, and the decoded
// bytes those of the input. Plus the places where it differs from level 1:
// it skips through data that does not repeat and finds the start of a
// repeat that it meets in its middle.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/support/reference_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bytes compress_fast_checked(const bytes& input)
{
    return compress_checked(
        [](const void* in, int32_t n, void* out) {
            return compress_at_level(level_fast, in, n, out);
        },
        input);
}

// Walks the block's tokens and checks every rule above; the failure names
// the token's offset in the block.
void expect_level1_rules(const bytes& block, const bytes& input,
                         const std::string& name)
{
    const size_t n = input.size();
    if (n == 0) {
        ASSERT_TRUE(block.empty()) << name;
        return;
    }
    ASSERT_FALSE(block.empty()) << name;
    ASSERT_EQ(0, block[0] >> 5) << name << ": level marker";
    size_t ip = 0;
    size_t produced = 0;
    size_t last_run = 32;  // the run before, 32 when there is none
    while (ip < block.size()) {
        const std::string at = name + ": token at " + std::to_string(ip);
        const uint32_t control = ip == 0 ? block[0] & 31u : block[ip];
        if (control < 32) {
            const size_t run = control + 1;
            ASSERT_EQ(32u, last_run) << at << ": two runs in a row";
            if (ip == 0 && n >= 4) {
                ASSERT_GE(run, 2u) << at << ": first run";
            }
            produced += run;
            ip += 1 + run;
            last_run = run;
            continue;
        }
        ASSERT_NE(0u, ip) << at;
        const size_t code = control >> 5;
        const size_t length = code < 7 ? code + 2 : 9 + block.at(ip + 1);
        const size_t distance =
            ((control & 31) << 8) + block.at(ip + (code < 7 ? 1 : 2)) + 1;
        ASSERT_LE(distance, 8191u) << at;
        ASSERT_LE(distance, produced) << at;
        ASSERT_LE(produced + 13, n) << at << ": match past the scan limit";
        ASSERT_LE(produced + length + 3, n) << at << ": match covers n - 3";
        produced += length;
        ip += code < 7 ? 2 : 3;
        last_run = 32;
    }
    ASSERT_EQ(block.size(), ip) << name;
    ASSERT_EQ(n, produced) << name;
    bytes decoded(n, guard_byte);
    ASSERT_EQ(int32_t(n), reference_decompress(block.data(),
                                               uint32_t(block.size()),
                                               decoded.data(), uint32_t(n)))
        << name;
    ASSERT_EQ(input, decoded) << name;
}

TEST(compress_fast, blocks_keep_the_level1_rules)
{
    const size_t lengths[] = {0,  1,   2,    3,    4,     13,    14,   15,
                              16, 33,  100,  1000, 8191,  8192,  8193, 65535,
                              65536, 65537, 200000};
    for (size_t n : lengths) {
        const uint32_t seed = uint32_t(n) + 5;
        const std::pair<const char*, bytes> inputs[] = {
            {"text", text_like_bytes(n, seed)},
            {"random", random_bytes(n, seed)},
            {"one byte", repeated(0x78, n)},
            {"period 2", periodic(n, 2, seed)},
            {"period 300", periodic(n, 300, seed)},
            {"period 8191", periodic(n, 8191, seed)},
            {"period 8192", periodic(n, 8192, seed)},
        };
        for (const auto& input : inputs)
            expect_level1_rules(compress_fast_checked(input.second),
                                input.second,
                                std::string(input.first) + " " +
                                    std::to_string(n));
    }
}

// Random bytes, then a repeat of 100 bytes from 2000 bytes back: the parse
// has stepped far ahead after so many misses, yet the match must start at
// the repeat's first byte, the block end on its last three bytes, and hold
// one match in all.
TEST(compress_fast, finds_the_start_of_a_repeat_it_skipped_into)
{
    bytes input = random_bytes(6000, 9);
    std::copy(input.begin() + 3000, input.begin() + 3100,
              input.begin() + 5000);
    const bytes block = compress_fast_checked(input);
    expect_level1_rules(block, input, "skipped repeat");
    // The literals before the repeat, one 100-byte match at distance 2000
    // (control E7, extension 91, distance byte CF), then the literals after.
    const size_t literal_bytes = [](size_t k) { return k + (k + 31) / 32; }(
        5000);
    ASSERT_GE(block.size(), literal_bytes + 3);
    EXPECT_EQ(bytes({0xE7, 91, 0xCF}),
              bytes(block.begin() + literal_bytes,
                    block.begin() + literal_bytes + 3));
    EXPECT_EQ(literal_bytes + 3 + 900 + (900 + 31) / 32, block.size());
}

// Through data that does not repeat in four bytes the steps grow and the
// block is all literals: runs of 32 bytes and one shorter run.
TEST(compress_fast, random_data_gives_runs_alone)
{
    const bytes input = random_bytes(65536 + 5, 21);
    bytes runs;
    for (size_t at = 0; at < input.size(); at += 32) {
        const size_t k = std::min<size_t>(32, input.size() - at);
        runs.push_back(uint8_t(k - 1));
        runs.insert(runs.end(), input.begin() + at, input.begin() + at + k);
    }
    EXPECT_EQ(runs, compress_fast_checked(input));
}

}  // namespace
