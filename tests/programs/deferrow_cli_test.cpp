// The deferrow command line as a user runs it: every row gives the
// arguments (and a shell script around the program where the row needs
// pipes or closed streams), the whole standard output, the exit status and
// the files extracted from the archives a (holding the file out) and c
// (holding other); b is no archive.
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string usage_text =
    "deferrow: uncompress ferrow archive\n"
    "Copyright (C) 2026 The ferrow developers\n"
    "\n"
    "Usage: deferrow archive-file\n"
    "\n"
    "Options:\n"
    "  -c      write the stored files to standard output (--stdout)\n"
    "  -t      test: read and check everything, write nothing (--test)\n"
    "  -l      list the stored files and their sizes (--list)\n"
    "  -C DIR  extract into the directory DIR (--directory=DIR)\n"
    "  -q      quiet: no progress line; errors to standard error\n"
    "  -       read the archive from standard input\n"
    "  --      every later argument is an archive's name\n"
    "  -T N    use N threads, 0 for every processor (--threads=N)\n"
    "\n";

const std::string version_banner =
    "deferrow: high-speed file compression tool\n"
    "Version 0.1.0 (using Ravelin 0.1.0)\n"
    "Copyright (C) 2026 The ferrow developers\n"
    "\n";

// The screen of an archive that stores files of the given names.
std::string extraction_text(const std::string& archive,
                            const std::vector<std::string>& stored)
{
    std::string text = "Archive: " + archive;
    for (const std::string& name : stored) {
        std::string field = name + std::string(16 - name.size(), ' ') + "[";
        text += "\n\n" + field + std::string(50, '.') + "]\r" + field +
                std::string(50, '#');
    }
    return text + "\n\n";
}

const std::string a_text = extraction_text("a", {"out"});
const std::string c_text = extraction_text("c", {"other"});
const std::string not_b = "Error: file b is not a ferrow archive!\n";

using file_map = std::map<std::string, std::string>;

const file_map out_file = {{"out", "xyz"}};

struct cli_case {
    std::vector<std::string> args;
    std::string out;
    int exit_status;
    file_map extracted;  // the files in the directory besides a, b and c
    std::string shell = "";  // a shell script that runs deferrow as "$@"
};

std::ostream& operator<<(std::ostream& os, const cli_case& c)
{
    if (!c.shell.empty())
        os << c.shell << " with ";
    os << "deferrow";
    for (const std::string& arg : c.args)
        os << ' ' << arg;
    return os;
}

const cli_case cli_cases[] = {
    {{}, usage_text, 0, {}},
    {{"a"}, a_text, 0, out_file},
    {{"a", "--help"}, usage_text, 0, {}},
    {{"--help", "a"}, usage_text, 0, {}},
    {{"-h"}, usage_text, 0, {}},
    {{"--version", "--help"}, usage_text, 0, {}},
    {{"-v", "a", "-h"}, usage_text, 0, {}},
    {{"a", "-v"}, version_banner, 0, {}},
    {{"a", "c", "-v"}, version_banner, 0, {}},
    {{"--version"}, version_banner, 0, {}},
    {{"-x"}, "Error: could not open -x\n", 255, {}},
    {{"-V"}, "Error: could not open -V\n", 255, {}},
    {{"-hv"}, "Error: could not open -hv\n", 255, {}},
    {{"b"}, not_b, 255, {}},
    // Every argument is an archive, extracted in turn; one that fails makes
    // the status -1, and the others are extracted all the same.
    {{"a", "c"}, a_text + c_text, 0, {{"out", "xyz"}, {"other", "uvw"}}},
    {{"a", "b"}, a_text + not_b, 255, out_file},
    {{"b", "a"}, not_b + a_text, 255, out_file},
    {{"-H", "a"}, "Error: could not open -H\n" + a_text, 255, out_file},
    {{"a", "a"},
     a_text + "Archive: a\nFile out already exists. Skipped.\n\n\n", 255,
     out_file},
    // Thread counts: options wherever they stand, the same text for every
    // count; a bad count stops before any archive is read.
    {{"-T", "1", "a", "c"}, a_text + c_text, 0,
     {{"out", "xyz"}, {"other", "uvw"}}},
    {{"a", "--threads=4", "b"}, a_text + not_b, 255, out_file},
    {{"a", "-T", "0"}, a_text, 0, out_file},
    {{"a", "-T"}, "Error: option -T needs a thread count\n", 255, {}},
    {{"a", "-T", "a"}, "Error: bad thread count a (0 to 256)\n", 255, {}},
    {{"--threads=-2", "a"}, "Error: bad thread count -2 (0 to 256)\n", 255,
     {}},
    {{"-T3", "a"}, a_text, 0, out_file},
    {{"--threads", "2", "a"}, a_text, 0, out_file},
    {{"a", "--threads", "x"}, "Error: bad thread count x (0 to 256)\n", 255,
     {}},
    // Letters of options in groups: -tq tests quietly, and prints nothing.
    {{"-tq", "a"}, "", 0, {}},
    {{"-qtT2", "a", "c"}, "", 0, {}},
    {{"-tx", "a"}, "Error: could not open -tx\n" + a_text, 255, out_file},
    // Archives that cannot be measured or sought are read all the same.
    {{"/dev/stdin"}, extraction_text("/dev/stdin", {"out"}), 0, out_file,
     "cat a | \"$@\""},
    {{"/dev/stdin"},
     extraction_text("/dev/stdin", {"out", "other"}), 0, {{"out", "xyz"}, {"other", "uvw"}}, "cat a c | \"$@\""},
    {{"/dev/stdin"}, "Error: file /dev/stdin is not a ferrow archive!\n", 255,
     {}, "printf '' | \"$@\""},
    {{"p"}, extraction_text("p", {"out"}), 0, out_file,
     "mkfifo p && { cat a > p & } && exec \"$@\""},
    // An archive that opens but cannot be read.
    {{"d"}, "Error: reading d failed!\n", 255, {},
     "mkdir d && { \"$@\"; s=$?; rmdir d; exit $s; }"},
    // Closed standard streams: the output file must not become standard
    // output and take in the progress text.
    {{"a"}, "", 0, out_file, "exec >&- && exec \"$@\""},
    {{"a"}, "", 0, out_file, "exec <&- >&- && exec \"$@\""},
};

class cli_table : public testing::TestWithParam<cli_case> {};

TEST_P(cli_table, prints_exits_and_extracts)
{
    const cli_case& c = GetParam();
#ifdef _WIN32
    if (!c.shell.empty())
        GTEST_SKIP() << "needs /bin/sh";
#endif
    scratch_dir dir;
    write_file(dir / "a",
               archive_of({file_entry_chunk(3, "out"),
                           stored_chunk(to_bytes("xyz"))}));
    write_file(dir / "b", "not an archive");
    write_file(dir / "c",
               archive_of({file_entry_chunk(3, "other"),
                           stored_chunk(to_bytes("uvw"))}));
    run_result result =
        c.shell.empty()
            ? run_program(DEFERROW_PATH, c.args, dir.path)
            : run_shell_program(c.shell, DEFERROW_PATH, c.args, dir.path);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.exit_status, result.exit_status);
    file_map files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        if (name == "a" || name == "b" || name == "c" || name == "p")
            continue;
        bytes data = read_file(entry.path().string());
        files[name] = std::string(data.begin(), data.end());
    }
    EXPECT_EQ(c.extracted, files);
}

INSTANTIATE_TEST_SUITE_P(arguments, cli_table, testing::ValuesIn(cli_cases));

}  // namespace
