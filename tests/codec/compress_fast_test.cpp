// The fast levels' blocks, token by token, against the rules of level-2
// blocks that readers and the level-2 compressor keep: level marker 1 (0
// for inputs of 1 to 3 bytes), a first run holding input bytes 0 and 1,
// runs of 1 to 32 bytes that follow each other only after a full one, near
// matches of 3 bytes or more at distances 1 to 8191 and far ones of 5 bytes
// or more at 8192 to 73724, none starting at or past n - 12 or covering the
// last three bytes, and the decoded bytes those of the input. Plus the
// places where they differ from level 2: they skip through data that does
// not repeat and find the start of a repeat that they meet in its middle.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/support/reference_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fast levels, RAVELIN_LEVEL_FAST (-1) to RAVELIN_LEVEL_FASTEST (-9).
const int32_t fast_levels[] = {-1, -2, -3, -4, -5, -6, -7, -8, -9};

bytes compress_fast_checked(const bytes& input, int32_t level = RAVELIN_LEVEL_FAST)
{
    static int32_t current;
    current = level;
    return compress_checked(
        [](const void* in, int32_t n, void* out) {
            return compress_at_level(current, in, n, out);
        },
        input);
}

// Walks the block's tokens and checks every rule above; the failure names
// the token's offset in the block.
void expect_level2_rules(const bytes& block, const bytes& input,
                         const std::string& name)
{
    const size_t n = input.size();
    if (n == 0) {
        ASSERT_TRUE(block.empty()) << name;
        return;
    }
    ASSERT_FALSE(block.empty()) << name;
    ASSERT_EQ(n >= 4 ? 1 : 0, block[0] >> 5) << name << ": level marker";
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
        size_t p = ip + 1;
        size_t length = (control >> 5) + 2;
        if (length == 9) {
            uint8_t e;
            do {
                e = block.at(p++);
                length += e;
            } while (e == 255);
        }
        const uint8_t b = block.at(p++);
        size_t distance = ((control & 31) << 8) + b + 1;
        if (distance == 8192) {
            distance += size_t(block.at(p)) << 8 | block.at(p + 1);
            p += 2;
            ASSERT_GE(length, 5u) << at << ": a far match of 3 or 4 bytes";
        }
        ASSERT_LE(distance, 73724u) << at;
        ASSERT_LE(distance, produced) << at;
        ASSERT_LE(produced + 13, n) << at << ": match past the scan limit";
        ASSERT_LE(produced + length + 3, n) << at << ": match covers n - 3";
        produced += length;
        ip = p;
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

TEST(compress_fast, blocks_keep_the_level2_rules)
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
            {"period 40000", periodic(n, 40000, seed)},
            {"period 73724", periodic(n, 73724, seed)},
            {"period 73725", periodic(n, 73725, seed)},
        };
        for (int32_t level : fast_levels)
            for (const auto& input : inputs)
                expect_level2_rules(
                    compress_fast_checked(input.second, level), input.second,
                    std::string(input.first) + " " + std::to_string(n) +
                        " level " + std::to_string(level));
    }
}

// Random bytes, then a repeat of 300 bytes from 4900 bytes back: the parse
// has stepped far ahead after so many misses (up to 18 positions a probe
// there, 3 to 5 at the source), yet the match must start at the repeat's
// first byte, and the block hold one match in all.
TEST(compress_fast, finds_the_start_of_a_repeat_it_skipped_into)
{
    bytes input = random_bytes(6000, 9);
    std::copy(input.begin() + 100, input.begin() + 400,
              input.begin() + 5000);
    const bytes block = compress_fast_checked(input);
    expect_level2_rules(block, input, "skipped repeat");
    // The literals before the repeat, one 300-byte match at distance 4900
    // (control F3, extension FF 24, distance byte 23), then the literals
    // after.
    const auto literal_bytes = [](size_t k) { return k + (k + 31) / 32; };
    ASSERT_GE(block.size(), literal_bytes(5000) + 4);
    EXPECT_EQ(bytes({0xF3, 0xFF, 0x24, 0x23}),
              bytes(block.begin() + literal_bytes(5000),
                    block.begin() + literal_bytes(5000) + 4));
    EXPECT_EQ(literal_bytes(5000) + 4 + literal_bytes(700), block.size());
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
    runs[0] |= 0x20;  // level 2
    for (int32_t level : fast_levels)
        EXPECT_EQ(runs, compress_fast_checked(input, level)) << level;
}

// Far repeats are matches: 20000 text-like bytes, repeated 50000 bytes
// later with random bytes around, make a block at every fast level that
// the repeat's matches keep well below its input.
TEST(compress_fast, far_repeats_become_matches)
{
    bytes input = random_bytes(80000, 4);
    const bytes text = text_like_bytes(20000, 6);
    std::copy(text.begin(), text.end(), input.begin());
    std::copy(text.begin(), text.end(), input.begin() + 50000);
    for (int32_t level : fast_levels) {
        const bytes block = compress_fast_checked(input, level);
        expect_level2_rules(block, input, "far repeat");
        EXPECT_LT(block.size(), input.size() + input.size() / 32 - 15000)
            << level;
    }
}

}  // namespace
