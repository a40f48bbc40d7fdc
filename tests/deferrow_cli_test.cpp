// The deferrow command line as a user runs it: every row gives the
// arguments, the whole standard output, the exit status and whether the
// archive a (holding the file out) was extracted.
#include "tests/archive_builder.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Compared byte for byte with the whole output, so any change to the program's wording must be
// repeated here.
const std::string usage_text =
    "deferrow: uncompress ferrow archive\n"
    "Copyright (C) 2026 The ferrow developers\n"
    "\n"
    "Usage: deferrow archive-file\n"
    "\n";

const std::string version_banner =
    "deferrow: high-speed file compression tool\n"
    "Version 0.1.0 (using Ravelin 0.1.0)\n"
    "Copyright (C) 2026 The ferrow developers\n"
    "\n";

// The bar is drawn empty, then the carriage return moves back to the line start and the full bar
// overwrites it. The three-byte file goes from 0 to 50 marks in one step.
const std::string extraction_text =
    "Archive: a\n"
    "\n"
    "out             [" + std::string(50, '.') + "]\r"
    "out             [" + std::string(50, '#') + "\n"
    "\n";

struct cli_case {
    std::vector<std::string> args;
    std::string out;
    // An exit with -1 shows up here as 255, its low eight bits.
    int exit_status;
    bool extracted;
};

// GoogleTest prints a failing row through this; it must stay in the namespace of cli_case to be
// found.
std::ostream& operator<<(std::ostream& os, const cli_case& c)
{
    os << "deferrow";
    for (const std::string& arg : c.args)
        os << ' ' << arg;
    return os;
}

// Help wins over version, and version over extraction, wherever they stand. Any other word is a
// file name and only the first counts: a b extracts a, while -hv is not split into two options.
const cli_case cli_cases[] = {
    {{}, usage_text, 0, false},
    {{"a"}, extraction_text, 0, true},
    {{"a", "b"}, extraction_text, 0, true},
    {{"a", "--help"}, usage_text, 0, false},
    {{"--help", "a"}, usage_text, 0, false},
    {{"-h"}, usage_text, 0, false},
    {{"--version", "--help"}, usage_text, 0, false},
    {{"-v", "a", "-h"}, usage_text, 0, false},
    {{"a", "-v"}, version_banner, 0, false},
    {{"--version"}, version_banner, 0, false},
    {{"-x"}, "Error: could not open -x\n", 255, false},
    {{"-V"}, "Error: could not open -V\n", 255, false},
    {{"-H", "a"}, "Error: could not open -H\n", 255, false},
    {{"-hv"}, "Error: could not open -hv\n", 255, false},
    {{"b"}, "Error: file b is not a ferrow archive!\n", 255, false},
};

class cli_table : public testing::TestWithParam<cli_case> {};

TEST_P(cli_table, prints_exits_and_extracts)
{
    const cli_case& c = GetParam();
    scratch_dir dir;
    // The entry's size 3 matches the three bytes of xyz, and its name is the one in
    // extraction_text.
    write_file(dir / "a",
               archive_of({file_entry_chunk(3, "out"),
                           stored_chunk(to_bytes("xyz"))}));
    // Exists so that the row for b gets past opening and fails on the content.
    write_file(dir / "b", "not an archive");
    run_result result = run_program(DEFERROW_PATH, c.args, dir.path);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.exit_status, result.exit_status);
    // Checked both ways: rows that do not extract must leave no file out.
    EXPECT_EQ(c.extracted, path_exists(dir / "out"));
    if (c.extracted) {
        EXPECT_EQ(to_bytes("xyz"), read_file(dir / "out"));
    }
}

// Rows are named by their index, so inserting one renames those after it.
INSTANTIATE_TEST_SUITE_P(arguments, cli_table, testing::ValuesIn(cli_cases));

}  // namespace
