// The block decoder on hand-made blocks: the worked examples of the format,
// every rejection, and the buffer rules (guard bytes around the output, the
// block in an exactly-sized buffer, every cut and every output capacity).
// Each case runs through the fast decoder and the byte-at-a-time reference.
#include "tests/codec/batch_decode.h"
#include "tests/codec/block_fixtures.h"
#include "tests/codec/guarded_decode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

bytes hex(const std::string& text)
{
    bytes out;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        out.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
    return out;
}

bytes operator+(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// data as literal runs of 32 bytes (the last shorter), byte 0 carrying the
// level marker.
bytes literal_runs(int level, const bytes& data)
{
    bytes block;
    for (size_t i = 0; i < data.size(); i += 32) {
        const size_t n = std::min<size_t>(32, data.size() - i);
        block.push_back(uint8_t(n - 1));
        block.insert(block.end(), data.begin() + i, data.begin() + i + n);
    }
    block[0] |= uint8_t((level - 1) << 5);
    return block;
}

// n bytes of output, then copies of its bytes from distance d on.
bytes copied(const bytes& before, size_t distance, size_t n)
{
    bytes out = before;
    for (size_t k = 0; k < n; ++k)
        out.push_back(out[out.size() - distance]);
    return out;
}

struct decode_case {
    std::string name;
    bytes block;
    uint32_t maxout;
    bytes expected;  // empty: rejected
};

const bytes& far_prefix()
{
    static const bytes prefix = random_bytes(10000, 11);
    return prefix;
}

std::vector<decode_case> decode_cases()
{
    const bytes abc = to_bytes("abcabcabc");
    const bytes& p = far_prefix();
    const bytes p9999(p.begin(), p.end() - 1);
    const bytes z = to_bytes("z");
    std::vector<decode_case> cases = {
        {"level1_distance3", hex("02 61 62 63 80 02"), 9, abc},
        {"level2_distance3", hex("22 61 62 63 80 02"), 9, abc},
        {"level1_long_match", hex("00 61 E0 FF 00"), 265, repeated(0x61, 265)},
        {"level2_extension_ff_00", hex("20 61 E0 FF 00 00"), 265,
         repeated(0x61, 265)},
        {"level2_extension_ff_24", hex("20 61 E0 FF 24 00"), 301,
         repeated(0x61, 301)},
        {"level2_extension_ff_ff_fe", hex("20 61 E0 FF FF FE 00"), 774,
         repeated(0x61, 774)},
        {"level1_overlap_distance2", hex("01 61 62 A0 01"), 9,
         to_bytes("ababababa")},
        {"level2_overlap_distance2", hex("21 61 62 A0 01"), 9,
         to_bytes("ababababa")},
        {"level1_literal_only", hex("01 61 62"), 2, to_bytes("ab")},
        {"level2_literal_only", hex("21 61 62"), 2, to_bytes("ab")},
        {"distance1_fill", hex("00 61 C0 00"), 9, repeated(0x61, 9)},
        {"two_literal_runs", hex("01 61 62 00 63"), 3, to_bytes("abc")},
        {"distance_equal_to_produced", hex("01 61 62 20 01"), 5,
         to_bytes("ababa")},
        {"distance_past_produced", hex("00 61 20 01"), 100, {}},
        {"maxout_one_short", hex("00 61 C0 00"), 8, {}},
        {"maxout_zero", hex("00 61"), 0, {}},
        {"empty_block", {}, 100, {}},
        {"control_byte_alone", hex("00"), 100, {}},
        {"literal_run_cut", hex("02 61 62"), 100, {}},
        {"control_byte_last", hex("00 61 00"), 100, {}},
        // Match tokens whose own bytes run past the block.
        {"level1_cut_in_extension", hex("00 61 E0"), 1000, {}},
        {"level1_cut_before_distance", hex("00 61 E0 05"), 1000, {}},
        {"level1_cut_short_match", hex("00 61 20"), 1000, {}},
        {"level2_cut_in_extension", hex("20 61 E0 FF FF"), 1000, {}},
        {"level2_cut_before_distance", hex("20 61 E0 FF 05"), 1000, {}},
        // Level 2: 7F FF escapes to a far distance, 8192 + 0x0710 = 10000.
        {"level2_far_from_byte0", literal_runs(2, p) + hex("7F FF 07 10 00 7A"),
         10006, copied(p, 10000, 5) + z},
        {"level2_far_one_past", literal_runs(2, p9999) + hex("7F FF 07 10 00 7A"),
         20000, {}},
        {"level2_far_zero_is_8192", literal_runs(2, p) + hex("7F FF 00 00"),
         10005, copied(p, 8192, 5)},
        {"level2_cut_before_far", literal_runs(2, p) + hex("7F FF"), 20000, {}},
        {"level2_cut_in_far", literal_runs(2, p) + hex("7F FF 07"), 20000, {}},
        // Level 1: the same 7F FF is distance 8192, and 07 starts a run.
        {"level1_8192_then_run",
         literal_runs(1, p) + hex("7F FF 07 10 31 32 33 34 35 36 37"), 10013,
         copied(p, 8192, 5) + hex("10 31 32 33 34 35 36 37")},
        {"level1_8192_then_cut_run", literal_runs(1, p) + hex("7F FF 07 10"),
         20000, {}},
        // Level 2, distance byte 255 below the escape: H * 256 + 256.
        {"level2_near_b255", literal_runs(2, p) + hex("3E FF"), 10003,
         copied(p, 30 * 256 + 256, 3)},
        {"level2_near_8191", literal_runs(2, p) + hex("7F FE"), 10005,
         copied(p, 8191, 5)},
        {"level2_long_far", literal_runs(2, p) + hex("FF FF 10 FF 07 10"),
         10000 + 9 + 255 + 16, copied(p, 10000, 9 + 255 + 16)},
    };
    for (uint32_t first = 0x40; first <= 0xFF; ++first)
        cases.push_back({"level_marker_" + std::to_string(first),
                         bytes{uint8_t(first), 0x61, 0x62}, 100, {}});
    return cases;
}

struct named_decoder {
    const char* name;
    block_decoder decode;
};

const named_decoder decoders[] = {{"fast", fast_decoder},
                                  {"reference", reference_decompress}};

TEST(decompress_block, gives_the_listed_bytes_or_rejects)
{
    for (const decode_case& c : decode_cases()) {
        for (const named_decoder& d : decoders) {
            SCOPED_TRACE(c.name + " " + d.name);
            const decode_outcome o = guarded_decode(d.decode, c.block, c.maxout);
            EXPECT_EQ(o.result, int32_t(c.expected.size()));
            EXPECT_EQ(produced_bytes(o), c.expected);
            EXPECT_TRUE(o.guards_intact);
            if (c.expected.empty() && !c.block.empty() && c.block[0] >= 0x40) {
                EXPECT_EQ(o.output, bytes(c.maxout, 0xEE));  // untouched
            }
        }
    }
}

// Accepted exactly when maxout reaches the decoded size.
TEST(decompress_block, needs_exactly_the_decoded_size)
{
    for (const decode_case& c : decode_cases()) {
        if (c.expected.empty())
            continue;
        const uint32_t size = uint32_t(c.expected.size());
        const uint32_t stride = size > 2000 ? 97 : 1;
        for (const named_decoder& d : decoders) {
            SCOPED_TRACE(c.name + " " + d.name);
            for (uint32_t maxout = 0; maxout <= size + 40; ++maxout) {
                if (maxout % stride != 0 && maxout + 2 < size)
                    continue;
                const decode_outcome o = guarded_decode(d.decode, c.block, maxout);
                ASSERT_EQ(o.result, maxout < size ? 0 : int32_t(size)) << maxout;
                ASSERT_TRUE(o.guards_intact) << maxout;
                if (maxout >= size) {
                    ASSERT_EQ(produced_bytes(o), c.expected) << maxout;
                }
            }
        }
    }
}

// A cut block either ends on a token boundary and yields the bytes of the
// tokens kept, or is rejected; the fast decoder agrees with the reference.
TEST(decompress_block, every_cut_matches_the_reference)
{
    for (const decode_case& c : decode_cases()) {
        if (c.expected.empty())
            continue;
        for (size_t cut = 0; cut < c.block.size(); ++cut) {
            SCOPED_TRACE(c.name + " cut at " + std::to_string(cut));
            const bytes part(c.block.begin(), c.block.begin() + cut);
            const decode_outcome fast = guarded_decode(fast_decoder, part, c.maxout);
            const decode_outcome ref =
                guarded_decode(reference_decompress, part, c.maxout);
            ASSERT_EQ(fast.result, ref.result);
            ASSERT_EQ(produced_bytes(fast), produced_bytes(ref));
            ASSERT_TRUE(fast.guards_intact);
            ASSERT_TRUE(ref.guards_intact);
        }
    }
    // Cut anywhere inside a literal run, the block is rejected.
    const bytes text = literal_runs(1, to_bytes("a run of literal bytes"));
    for (size_t cut = 1; cut < text.size(); ++cut)
        EXPECT_EQ(guarded_decode(fast_decoder,
                                 bytes(text.begin(), text.begin() + cut), 100)
                      .result,
                  0);
}

// 100000 bytes of 255 in a length extension: the length outgrows any
// capacity, and neither a small nor a large one lets it through.
TEST(decompress_block, endless_length_extension_is_rejected)
{
    const bytes head = hex("20 61 E0");
    const bytes ones = repeated(0xFF, 100000);
    const bytes ended = head + ones + hex("00 00");
    const bytes cut = head + ones;
    for (const named_decoder& d : decoders) {
        SCOPED_TRACE(d.name);
        for (uint32_t maxout : {1000u, 1u << 20}) {
            EXPECT_EQ(guarded_decode(d.decode, ended, maxout).result, 0);
            EXPECT_EQ(guarded_decode(d.decode, cut, maxout).result, 0);
        }
    }
    // 100000 * 255 + 10 fits in 26 MB: then it is an ordinary match.
    const uint32_t size = 100000u * 255u + 9u + 1u;
    const decode_outcome o = guarded_decode(fast_decoder, ended, size);
    EXPECT_EQ(o.result, int32_t(size));
    EXPECT_EQ(o.output, repeated(0x61, size));
}

#if defined(__linux__)
// An output region of size bytes (a multiple of 1 MiB) in which every MiB
// is the same MiB of memory, so that a block expanding past 2 GiB costs
// 1 MiB. A match reaches back at most 73724 bytes, always inside the MiB
// that was just written, so decoding into it gives the true count.
struct aliased_output {
    static constexpr size_t piece = size_t{1} << 20;
    uint8_t* base = nullptr;
    size_t size = 0;

    explicit aliased_output(size_t n) : size(n)
    {
        int fd = static_cast<int>(syscall(SYS_memfd_create, "alias", 0));
        if (fd < 0 || ftruncate(fd, piece) != 0)
            return;
        void* area = mmap(nullptr, size, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area != MAP_FAILED) {
            base = static_cast<uint8_t*>(area);
            for (size_t at = 0; at < size && base != nullptr; at += piece)
                if (mmap(base + at, piece, PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
                    munmap(base, size);
                    base = nullptr;
                }
        }
        close(fd);
    }
    ~aliased_output()
    {
        if (base != nullptr)
            munmap(base, size);
    }
};

// One literal a, then a single match of distance 1 whose length extension
// makes it expand to exactly size bytes (size - 10 = 255 * n + last).
bytes long_run_block(uint64_t size)
{
    const uint64_t extension = size - 10;
    bytes block = hex("20 61 E0");
    block.insert(block.end(), static_cast<size_t>(extension / 255), 0xFF);
    block.push_back(static_cast<uint8_t>(extension % 255));
    block.push_back(0x00);
    return block;
}

// A block that expands past 2^31 - 1 bytes into a capacity that large is
// refused: its count cannot be an int32_t, and a negative one would read as
// a status. Up to 2^31 - 1 bytes it is the true count.
TEST(decompress_block, no_count_past_what_an_int32_holds)
{
    const uint64_t largest = 0x7FFFFFFF;
    aliased_output output(size_t{2049} << 20);
    if (output.base == nullptr)
        GTEST_SKIP() << "no memfd mapping";
    const uint32_t room = uint32_t{2049} << 20;
    struct size_case {
        uint64_t expands_to;
        int32_t expected;
    };
    const size_case cases[] = {
        {largest, int32_t(largest)},
        {largest + 1, 0},
        {uint64_t{1} << 31 | 1000, 0},  // 8421513 bytes of block
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.expands_to);
        const bytes block = long_run_block(c.expands_to);
        EXPECT_EQ(c.expected, decompress_block(block.data(),
                                               uint32_t(block.size()),
                                               output.base, room));
        const void* inputs[] = {block.data()};
        const uint32_t lengths[] = {uint32_t(block.size())};
        void* outputs[] = {output.base};
        const uint32_t capacities[] = {room};
        int32_t results[] = {-99};
        ravelin_decompress_blocks(1, inputs, lengths, outputs, capacities,
                                  results);
        EXPECT_EQ(c.expected, results[0]);
    }
}
#endif

// The listed blocks in one batch of the multi-block decoder, at their size,
// one byte short and with room to spare, and every cut of each: the same
// results and output bytes as one at a time.
TEST(decompress_blocks, the_listed_blocks_decode_as_one_at_a_time)
{
    std::vector<batch_decode::decode_job> jobs;
    for (const decode_case& c : decode_cases()) {
        for (uint32_t maxout : {c.maxout, c.maxout - (c.maxout > 0),
                                c.maxout + 300})
            jobs.push_back({c.name + " maxout " + std::to_string(maxout),
                            c.block, maxout});
        for (size_t cut = 0; cut < c.block.size(); cut += 1 + cut / 64)
            jobs.push_back({c.name + " cut " + std::to_string(cut),
                            bytes(c.block.begin(), c.block.begin() + cut),
                            c.maxout});
    }
    batch_decode::expect_batch_matches_single(jobs);
    batch_decode::expect_batches_match_single(jobs, 3);
}

TEST(decompress_block, decoding_twice_gives_the_same)
{
    for (const decode_case& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        bytes out(c.maxout + 1, 0);
        const int32_t first = decompress_block(c.block.data(),
                                               uint32_t(c.block.size()),
                                               out.data(), c.maxout);
        const bytes kept = out;
        const int32_t second = decompress_block(c.block.data(),
                                                uint32_t(c.block.size()),
                                                out.data(), c.maxout);
        EXPECT_EQ(first, second);
        EXPECT_EQ(out, kept);
    }
}

// ravelin_decompress on the same blocks: the bytes where decompress_block
// gives them; where it rejects, too little room for a block that more room
// lets through (the table's blocks need less than 1 MiB), otherwise damage.
TEST(ravelin_decompress, tells_the_rejections_apart)
{
    for (const decode_case& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        const decode_outcome o = guarded_decode(
            [](const uint8_t* in, uint32_t n, uint8_t* out, uint32_t maxout) {
                return ravelin_decompress(in, int32_t(n), out, int32_t(maxout));
            },
            c.block, c.maxout);
        int32_t expected = int32_t(c.expected.size());
        if (c.expected.empty() && !c.block.empty()) {
            const bool roomy = guarded_decode(fast_decoder, c.block, 1u << 20).result > 0;
            expected = roomy ? RAVELIN_ERROR_OUTPUT_TOO_SMALL : RAVELIN_ERROR_CORRUPT_BLOCK;
        }
        EXPECT_EQ(o.result, expected) << ravelin_status_name(o.result);
        EXPECT_TRUE(o.guards_intact);
    }
}

}  // namespace
