// Round trips through both programs: ferrow packs a generated file, deferrow
// unpacks the archive in another directory, and the bytes come back as they
// were, at both levels and at the fast level. Then what both programs do
// alike before they touch a file.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST(both_programs, end_at_once_when_a_closed_descriptor_cannot_be_opened)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs mount namespaces";
#else
    // Started with standard input and output closed where no null device
    // can be opened, neither program may go on: the files it opened first
    // would become descriptors 0 and 1, and an extracted file would take in
    // the messages (it came out with exit 0 and the wrong bytes). A mount
    // namespace with an empty /dev stands for such a system.
    if (std::getenv("FERROW_TEST_WRAPPER") != nullptr)
        GTEST_SKIP() << "a test wrapper needs the devices itself";
    const std::string without_devices =
        "exec unshare -m /bin/sh -c "
        "'mount -t tmpfs none /dev && exec \"$@\" <&- >&-' sh \"$@\"";
    if (run_shell_program("exec unshare -m /bin/sh -c "
                          "'mount -t tmpfs none /dev' sh",
                          "/bin/true", {})
            .exit_status != 0)
        GTEST_SKIP() << "no mount namespace here (unshare -m, as root)";
    scratch_dir dir;
    write_file(dir / "in", text_like_bytes(100000, 5));
    ASSERT_EQ(0, run_program(FERROW_PATH, {"-q", "in", "in.frw"}, dir.path)
                     .exit_status);
    write_file(dir / "old.frw", "earlier archive");
    const bytes archive = read_file(dir / "in.frw");
    scratch_dir unpacking;
    write_file(unpacking / "in.frw", archive);

    run_result packed = run_shell_program(without_devices, FERROW_PATH,
                                          {"in", "old.frw"}, dir.path);
    EXPECT_EQ(255, packed.exit_status) << packed.err;
    EXPECT_EQ(to_bytes("earlier archive"), read_file(dir / "old.frw"));
    run_result unpacked = run_shell_program(without_devices, DEFERROW_PATH,
                                            {"in.frw"}, unpacking.path);
    EXPECT_EQ(255, unpacked.exit_status) << unpacked.err;
    EXPECT_FALSE(path_exists(unpacking / "in"));
#endif
}

}  // namespace
