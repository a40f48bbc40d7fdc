// Round trips through both programs: ferrow packs a generated file, deferrow
// unpacks the archive in another directory, and the bytes come back as they
// were, at both levels and at the fast level.
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace {

struct sample {
    const char* kind;
    size_t size;
};

std::ostream& operator<<(std::ostream& os, const sample& s)
{
    return os << s.kind << ' ' << s.size;
}

// Sizes around the 32-byte stored limit and the 65536-byte block.
const sample samples[] = {
    {"text", 0},      {"text", 1},      {"text", 31},     {"text", 32},
    {"text", 65535},  {"text", 65536},  {"text", 65537},  {"text", 131072},
    {"text", 3000000}, {"random", 65536}, {"random", 300001},
    {"zeros", 200000}, {"zeros", 65567},
};

bytes sample_bytes(const sample& s)
{
    std::string kind = s.kind;
    if (kind == "random")
        return random_bytes(s.size, static_cast<uint32_t>(s.size));
    if (kind == "zeros")
        return bytes(s.size, 0);
    return text_like_bytes(s.size, static_cast<uint32_t>(s.size));
}

class round_trip
    : public testing::TestWithParam<std::tuple<const char*, sample>> {};

TEST_P(round_trip, gives_back_every_byte)
{
    const std::string level_option = std::get<0>(GetParam());
    bytes data = sample_bytes(std::get<1>(GetParam()));
    scratch_dir packing;
    scratch_dir unpacking;
    write_file(packing / "in.bin", data);

    // The stored name is the whole path, since only a backslash separates
    // there; the unpacker keeps what follows its last slash.
    run_result packed = run_program(
        FERROW_PATH, {level_option, packing / "in.bin", unpacking / "in.frw"});
    ASSERT_EQ(0, packed.exit_status) << packed.out;
    run_result unpacked = run_program(DEFERROW_PATH, {"in.frw"}, unpacking.path);
    EXPECT_EQ(0, unpacked.exit_status) << unpacked.out;
    EXPECT_EQ("", unpacked.err);
    std::string last_line = "[" + std::string(data.empty() ? 0 : 50, '#') +
                            "\n\n";
    ASSERT_GE(unpacked.out.size(), last_line.size());
    EXPECT_EQ(last_line,
              unpacked.out.substr(unpacked.out.size() - last_line.size()));
    ASSERT_TRUE(path_exists(unpacking / "in.bin"));
    EXPECT_TRUE(data == read_file(unpacking / "in.bin"));
}

INSTANTIATE_TEST_SUITE_P(levels, round_trip,
                         testing::Combine(testing::Values("-1", "-2", "--fast"),
                                          testing::ValuesIn(samples)));

}  // namespace
