// Levels 3 to 9 through compress_at_level. Every block comes back through the
// byte-at-a-time reference decoder and the fast one, stays inside the room,
// and keeps to what every level-2 reader relies on: marker 001, a first
// literal run of at least input bytes 0 and 1, near distances up to 8191,
// far ones from 8192 to 73724 and at least 5 bytes long, literal runs cut
// only at 32 bytes. Level 9 reaches the cheapest block the grammar allows on
// small inputs, and calls on separate threads do not meet.
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/codec/guarded_decode.h"
#include "tests/support/reference_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr int first_level = 3;
constexpr int last_level = 9;

// One token of a level-2 block, as the reference decoder reads it.
struct block_token {
    bool literal;
    uint32_t length;
    uint32_t distance;  // matches only
    bool far_form;      // written with the far escape
};

// The tokens of a block that the reference decoder accepted.
std::vector<block_token> read_tokens(const bytes& block)
{
    std::vector<block_token> tokens;
    size_t at = 1;
    uint32_t control = block[0] & 0x1F;
    for (;;) {
        if (control < 32) {
            tokens.push_back({true, control + 1, 0, false});
            at += control + 1;
        } else {
            uint32_t length = (control >> 5) + 2;
            if (control >> 5 == 7) {
                uint32_t e;
                do {
                    e = block[at++];
                    length += e;
                } while (e == 255);
            }
            const uint32_t b = block[at++];
            const bool far = (control & 0x1F) == 31 && b == 255;
            uint32_t distance = (control & 0x1F) * 256 + b + 1;
            if (far) {
                distance = 8192 + (uint32_t(block[at]) << 8 | block[at + 1]);
                at += 2;
            }
            tokens.push_back({false, length, distance, far});
        }
        if (at >= block.size())
            return tokens;
        control = block[at++];
    }
}

// What every block of a strong level must be, for the input it came from.
void expect_sound_block(int level, const bytes& input, const bytes& block,
                        const std::string& name)
{
    SCOPED_TRACE(name + ", level " + std::to_string(level));
    const uint32_t n = uint32_t(input.size());
    if (n == 0) {
        EXPECT_TRUE(block.empty());
        return;
    }
    if (n <= 3) {
        // The marker-0 single literal run of every level.
        EXPECT_EQ(compress_checked(compress_level2, input), block);
        return;
    }
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(1, block[0] >> 5);

    const decode_outcome reference =
        guarded_decode(reference_decompress, block, n);
    ASSERT_EQ(int32_t(n), reference.result);
    ASSERT_EQ(input, reference.output);
    EXPECT_EQ(0, guarded_decode(reference_decompress, block, n - 1).result);
    const decode_outcome fast = guarded_decode(fast_decoder, block, n);
    ASSERT_EQ(int32_t(n), fast.result);
    ASSERT_EQ(input, fast.output);
    EXPECT_TRUE(fast.guards_intact);

    const std::vector<block_token> tokens = read_tokens(block);
    ASSERT_TRUE(tokens[0].literal);
    EXPECT_GE(tokens[0].length, 2u);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const block_token& t = tokens[i];
        if (t.literal) {
            if (i + 1 < tokens.size() && tokens[i + 1].literal) {
                EXPECT_EQ(32u, t.length) << "token " << i;
            }
        } else if (t.far_form) {
            EXPECT_GE(t.distance, 8192u) << "token " << i;
            EXPECT_LE(t.distance, 73724u) << "token " << i;
            EXPECT_GE(t.length, 5u) << "token " << i;
        } else {
            EXPECT_LE(t.distance, 8191u) << "token " << i;
        }
    }
}

void expect_sound_blocks(const bytes& input, const std::string& name)
{
    for (int level = first_level; level <= last_level; ++level)
        expect_sound_block(level, input, compress_strong(level, input), name);
}

// Random bytes with a 16-byte stretch copied from exactly `back` bytes
// earlier, at position `at`.
bytes repeat_at_distance(size_t n, size_t at, size_t back, uint32_t seed)
{
    bytes data = random_bytes(n, seed);
    for (size_t i = 0; i < 16; ++i)
        data[at + i] = data[at + i - back];
    return data;
}

struct shape {
    const char* name;
    bytes (*make)(size_t n, uint32_t seed);
};

const shape shapes[] = {
    {"random", random_bytes},
    {"text", text_like_bytes},
    {"mixture", mixed_stretches},
    {"period 1", [](size_t n, uint32_t s) { return periodic(n, 1, s); }},
    {"period 2", [](size_t n, uint32_t s) { return periodic(n, 2, s); }},
    {"period 7", [](size_t n, uint32_t s) { return periodic(n, 7, s); }},
    {"period 8191", [](size_t n, uint32_t s) { return periodic(n, 8191, s); }},
    {"period 8192", [](size_t n, uint32_t s) { return periodic(n, 8192, s); }},
    {"period 73724",
     [](size_t n, uint32_t s) { return periodic(n, 73724, s); }},
    {"period 73725",
     [](size_t n, uint32_t s) { return periodic(n, 73725, s); }},
};

TEST(strong_levels, every_length_to_300_decodes_back)
{
    for (const shape& s : shapes)
        for (size_t n = 0; n <= 300; ++n)
            expect_sound_blocks(s.make(n, uint32_t(n) + 1),
                                std::string(s.name) + ", " + std::to_string(n));
}

TEST(strong_levels, long_inputs_decode_back)
{
    // 16384 and more positions make more than one parse segment; from
    // 131073 bytes the finders' ring of positions wraps around.
    const size_t lengths[] = {16385, 65536, 150001, 1 << 20};
    for (const shape& s : shapes) {
        for (size_t n : lengths) {
            if (sanitized && n > 65536)
                continue;
            expect_sound_blocks(s.make(n, 5),
                                std::string(s.name) + ", " + std::to_string(n));
        }
    }
    expect_sound_blocks(repeated(0x61, 100000), "100000 equal bytes");
}

// A repeat 8191 bytes back is a near match, 8192 to 73724 a far one, 73725
// none at all: at every level the 16 bytes go out as one match at exactly
// that distance, or, at 73725, as no match that reaches back so far. Also
// where the repeat is the end of the input.
TEST(strong_levels, distances_at_the_edges_of_near_and_far)
{
    const size_t backs[] = {8191, 8192, 8193, 73724, 73725};
    for (size_t back : backs) {
        for (size_t after : {500, 0}) {
            const size_t at = back + 1000;
            const bytes input =
                repeat_at_distance(at + 16 + after, at, back, 7);
            for (int level = first_level; level <= last_level; ++level) {
                SCOPED_TRACE("distance " + std::to_string(back) + ", " +
                             std::to_string(after) + " bytes after, level " +
                             std::to_string(level));
                const bytes block = compress_strong(level, input);
                expect_sound_block(level, input, block, "edge");
                size_t position = 0;
                bool found = false;
                for (const block_token& t : read_tokens(block)) {
                    if (!t.literal && t.distance == back) {
                        EXPECT_LE(position, at);
                        EXPECT_GE(position + t.length, at + 16);
                        EXPECT_EQ(back >= 8192, t.far_form);
                        found = true;
                    }
                    position += t.length;
                }
                EXPECT_EQ(back <= 73724, found);
            }
        }
    }
}

TEST(strong_levels, blocks_byte_for_byte)
{
    const std::vector<block_case> cases = {
        {"four bytes", {0x61, 0x62, 0x63, 0x64},
         {0x23, 0x61, 0x62, 0x63, 0x64}},
        // A run is one match after two literals, to its last byte.
        {"15 equal bytes", repeated(0x78, 15),
         {0x21, 0x78, 0x78, 0xE0, 0x04, 0x00}},
        {"300 equal bytes", repeated(0x78, 300),
         {0x21, 0x78, 0x78, 0xE0, 0xFF, 0x22, 0x00}},
        // A repeat that ends the input is one match, where level 2 keeps
        // three literals back.
        {"a phrase twice", to_bytes("forty bytes of text, forty bytes of text"),
         joined({{0x34},
                 to_bytes("forty bytes of text, "),
                 {0xE0, 0x0A, 0x14}})},
    };
    for (const block_case& c : cases)
        for (int level = first_level; level <= last_level; ++level)
            EXPECT_EQ(c.block, compress_strong(level, c.input))
                << c.name << ", level " << level;
}

// The size of the cheapest block for input (4 bytes or more) under the rules
// above, from every match at every earlier position: cost[p][t] is the
// fewest bytes that write input[0 .. p) with t literals in the open run (0
// when the next literal opens a run).
size_t cheapest_block_size(const bytes& in)
{
    const size_t n = in.size();
    const uint32_t none = 0xFFFFFFFF;
    std::vector<std::vector<uint32_t>> cost(n + 1,
                                            std::vector<uint32_t>(32, none));
    cost[2][2] = 3;
    for (size_t p = 2; p < n; ++p) {
        for (uint32_t t = 0; t < 32; ++t) {
            if (cost[p][t] == none)
                continue;
            const uint32_t next_t = t + 1 == 32 ? 0 : t + 1;
            const uint32_t literal = cost[p][t] + (t == 0 ? 2 : 1);
            cost[p + 1][next_t] = std::min(cost[p + 1][next_t], literal);
        }
        // A match leaves no open run, so only the cheapest state counts.
        const uint32_t here = *std::min_element(cost[p].begin(), cost[p].end());
        const size_t reach = std::min<size_t>(p, 73724);
        for (size_t back = 1; back <= reach; ++back) {
            size_t length = 0;
            while (p + length < n && in[p + length] == in[p + length - back])
                ++length;
            for (size_t m = back > 8191 ? 5 : 3; m <= length; ++m) {
                const uint32_t token = m <= 8 ? 2 : 3 + uint32_t(m - 9) / 255;
                const uint32_t price = token + (back > 8191 ? 2 : 0);
                cost[p + m][0] = std::min(cost[p + m][0], here + price);
            }
        }
    }
    return *std::min_element(cost[n].begin(), cost[n].end());
}

// A few thousand random bytes whose repeats are short copies from near and
// far back, where the cheapest parse mixes near, far and literal tokens.
bytes near_and_far_repeats(size_t n, uint32_t seed)
{
    bytes data = random_bytes(n, seed);
    const bytes noise = random_bytes(n / 8, seed + 1);
    for (size_t i = 0, at = 40; at + 40 < n; ++i, at += 9 + noise[i] % 23) {
        const size_t back = noise[i] % 3 == 0 && at > 8300
                                ? 8192 + noise[i + 1] * 4 % (at - 8200)
                                : 1 + noise[i + 1] % 60;
        const size_t length = 3 + noise[i + 2] % 9;
        if (back > at)
            continue;
        for (size_t k = 0; k < length && at + k < n; ++k)
            data[at + k] = data[at + k - back];
    }
    return data;
}

TEST(strong_levels, level_9_writes_the_cheapest_block)
{
    std::vector<std::pair<std::string, bytes>> inputs;
    for (size_t n : {4, 5, 17, 64, 200, 400}) {
        inputs.push_back({"text " + std::to_string(n),
                          text_like_bytes(n, uint32_t(n))});
        inputs.push_back({"mixture " + std::to_string(n),
                          mixed_stretches(n, uint32_t(n))});
        inputs.push_back({"period 3 " + std::to_string(n),
                          periodic(n, 3, uint32_t(n))});
    }
    inputs.push_back({"short repeats", near_and_far_repeats(600, 3)});
    if (!sanitized)
        inputs.push_back({"near and far repeats",
                          near_and_far_repeats(9000, 4)});
    for (const auto& [name, input] : inputs)
        EXPECT_EQ(cheapest_block_size(input),
                  compress_strong(last_level, input).size())
            << name;
}

// The same bytes from a thread that has compressed nothing else, from the
// main thread after other calls, and from threads running side by side.
TEST(strong_levels, calls_on_separate_threads_give_the_same_blocks)
{
    const bytes inputs[] = {text_like_bytes(70000, 1), mixed_stretches(90000, 2),
                            periodic(20000, 8192, 3), random_bytes(5000, 4)};
    std::vector<bytes> expected;
    for (const bytes& input : inputs)
        for (int level : {3, 6, 9})
            expected.push_back(compress_strong(level, input));
    std::vector<bytes> got(expected.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < expected.size(); ++i)
        threads.emplace_back([&, i] {
            got[i] = compress_strong(i % 3 == 0 ? 3 : i % 3 == 1 ? 6 : 9,
                                     inputs[i / 3]);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(expected, got);
}

// Threads that make one call each and end, in waves of eight: every block
// the main thread's, and every thread ends cleanly, its area freed with it
// (a release that read storage already freed at thread end once crashed
// the Windows build's threads on their way out).
TEST(strong_levels, threads_that_end_after_one_call_give_the_same_blocks)
{
    const bytes input = text_like_bytes(3000, 5);
    const bytes expected = compress_strong(9, input);
    for (int wave = 0; wave < 25; ++wave) {
        std::vector<bytes> got(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] { got[i] = compress_strong(9, input); });
        for (std::thread& t : threads)
            t.join();
        for (const bytes& block : got)
            EXPECT_EQ(expected, block) << "wave " << wave;
    }
}

// The corpus files, where present, in the archive's 64 KiB blocks.
TEST(strong_levels, corpus_blocks_decode_back)
{
    const std::filesystem::path root = FERROW_SHARED_CORPUS;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        GTEST_SKIP() << "no corpus at " << root.string();
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root, error))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const bytes data = read_file(file);
        const size_t blocks = sanitized ? 1 : (data.size() + 65535) / 65536;
        for (size_t b = 0; b < blocks && b * 65536 < data.size(); ++b) {
            const bytes block(data.begin() + b * 65536,
                              data.begin() + std::min(data.size(), b * 65536 + 65536));
            expect_sound_blocks(block, file + " block " + std::to_string(b));
        }
    }
}

}  // namespace
