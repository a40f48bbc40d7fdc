// The ferrow program as a user runs it: every row gives the arguments, the
// whole standard output, the exit status and the files that the run leaves
// behind in a fresh directory holding the fixture below.
#include "tests/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string usage_text =
    "ferrow: high-speed file compression tool\n"
    "Copyright (C) 2026 The ferrow developers\n"
    "\n"
    "Usage: ferrow [options]  input-file  output-file\n"
    "\n"
    "Options:\n"
    "  -1    compress faster\n"
    "  -2    compress better\n"
    "  -3..-9 compress stronger (slower)\n"
    "  -v    show program version\n"
    "  -mem  check in-memory compression speed\n"
    "\n";

const std::string version_banner =
    "ferrow: high-speed file compression tool\n"
    "Version snapshot 20070615 (using Ravelin 0.1.0)\n"
    "Copyright (C) 2026 The ferrow developers\n"
    "\n";

const std::string help_hint = "To get help on usage:\n  ferrow --help\n\n";

const std::string signature = "\x89"
                              "FRW\r\n\x1A\n";

const uint64_t two_gib = uint64_t{1} << 31;

std::string unknown_option(const std::string& argument)
{
    return "Error: unknown option " + argument + "\n\n" + help_hint;
}

// The whole progress line of a file read completely, without a saving.
std::string full_progress_line(const std::string& field)
{
    return field + std::string(50, '.') + "]\r" + field + std::string(50, '#') +
           "] \n";
}

void make_sparse(const std::string& path, uint64_t size)
{
    write_file(path, "");
    std::error_code error;
    fs::resize_file(path, size, error);
    ASSERT_FALSE(error) << error.message();
}

// Fixture: a (3 bytes), t40 (40 bytes), alias (a hard link to a), sym (a
// symbolic link to a; not on Windows, where making one takes a privilege),
// old.frw (an archive), sub (a directory) and two sparse files, huge
// (2 GiB) and huger (4 GiB + 5).
void make_fixture(const scratch_dir& dir)
{
    write_file(dir / "a", "abc");
    write_file(dir / "t40", "forty bytes of text, forty bytes of text");
    std::error_code error;
    fs::create_hard_link(dir / "a", dir / "alias", error);
    ASSERT_FALSE(error) << error.message();
#ifndef _WIN32
    ASSERT_EQ(0, symlink("a", (dir / "sym").c_str()));
#endif
    write_file(dir / "old.frw", signature + "whatever follows");
    fs::create_directory(dir / "sub");
    make_sparse(dir / "huge", two_gib);
    make_sparse(dir / "huger", 2 * two_gib + 5);
}

// What a directory holds: every path below it with its size, and the bytes
// of the small regular files (the sparse ones are not read).
struct entry {
    bool regular;
    uint64_t size;
    bytes content;
};

std::map<std::string, entry> list_directory(const std::string& root)
{
    std::map<std::string, entry> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(e.path(), root).string();
        bool regular = e.symlink_status().type() == fs::file_type::regular;
        entry item{regular, regular ? e.file_size() : 0, {}};
        if (regular && item.size < (1u << 20))
            item.content = read_file(e.path().string());
        entries[name] = item;
    }
    return entries;
}

// A file that the run must create: its exact bytes, or, for an archive with
// a compressed block, the level in the block's first byte.
struct created_file {
    std::string name;
    std::string content;
    int level = 0;
};

struct cli_case {
    std::vector<std::string> args;
    std::string out;
    int exit_status;
    std::vector<created_file> created;
};

// The level marker of the first data chunk's block in an archive of a file
// whose stored name has name_length characters.
int block_level(const bytes& archive, size_t name_length)
{
    size_t offset = 8 + 16 + 11 + name_length + 16;
    if (archive.size() <= offset)
        return -1;
    return (archive[offset] >> 5) + 1;
}

std::vector<cli_case> cli_cases()
{
    const std::string could_not_create_dir =
        "Error: could not create no/dir/o. Aborted.\n\n";
    const std::string t40_line = full_progress_line("t40             [");
    const std::string a_line = full_progress_line("a               [");
    const std::string missing_input =
        "Error: input file is not specified.\n\n" + help_hint;
    const std::string missing_output =
        "Error: output file is not specified.\n\n" + help_hint;
    return {
        // Usage text and version banner; the first of them ends the parse.
        {{}, usage_text, 0, {}},
        {{"-h"}, usage_text, 0, {}},
        {{"--help"}, usage_text, 0, {}},
        {{"-v"}, version_banner, 0, {}},
        {{"--version"}, version_banner, 0, {}},
        {{"-h", "-x"}, usage_text, 0, {}},
        {{"a", "o", "-v"}, version_banner, 0, {}},
        {{"-mem", "a", "--help"}, usage_text, 0, {}},
        // Errors, each ending the parse at once.
        {{"-x", "-h"}, unknown_option("-x"), 255, {}},
        {{"--HELP"}, unknown_option("--HELP"), 255, {}},
        {{"-help"}, unknown_option("-help"), 255, {}},
        {{"-1x", "a", "o"}, unknown_option("-1x"), 255, {}},
        {{"-"}, unknown_option("-"), 255, {}},
        {{"-V"}, unknown_option("-V"), 255, {}},
        {{"a", "o", "third", "-h"}, unknown_option("third"), 255, {}},
        {{"-1"}, missing_input, 255, {}},
        {{"-mem"}, missing_input, 255, {}},
        {{"a"}, missing_output, 255, {}},
        {{"-2", "a", "--fastest"}, missing_output, 255, {}},
        // Levels: the last level option counts, wherever it stands.
        {{"t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"-1", "t40", "o"}, t40_line, 0, {{"o", "", 1}}},
        {{"--fastest", "t40", "o"}, t40_line, 0, {{"o", "", 1}}},
        {{"-1", "-2", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"-2", "t40", "--fastest", "o"}, t40_line, 0, {{"o", "", 1}}},
        // The stronger levels write level-2 blocks; only -3 to -9 are words.
        {{"-9", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"-3", "t40", "-1", "o"}, t40_line, 0, {{"o", "", 1}}},
        {{"-10", "t40", "o"}, unknown_option("-10"), 255, {}},
        {{"-0", "t40", "o"}, unknown_option("-0"), 255, {}},
        {{"-mem", "-7", "missing"}, "Error: could not open missing\n", 255, {}},
        // The archive writer's refusals and what they leave.
        {{"a", "no/dir/o"}, could_not_create_dir, 255, {}},
        {{"missing", "o"}, "Error: could not open missing\n", 255,
         {{"o", signature}}},
        {{"", "o"}, "Error: could not open \n", 255, {{"o", signature}}},
        {{"sub", "o"}, "Error: could not open sub\n", 255, {{"o", signature}}},
        {{"old.frw", "o"}, "Error: file old.frw is already a ferrow archive!\n",
         255, {{"o", signature}}},
        {{"huge", "o"}, "Error: file huge is too large (2 GiB or more).\n", 255,
         {{"o", signature}}},
        {{"huger", "o"}, "Error: file huger is too large (2 GiB or more).\n",
         255, {{"o", signature}}},
        {{"a", "a"}, "Error: output file a is the input file. Aborted.\n\n", 255,
         {}},
        {{"a", "./sub/../a"},
         "Error: output file ./sub/../a is the input file. Aborted.\n\n", 255,
         {}},
        {{"alias", "a"}, "Error: output file a is the input file. Aborted.\n\n",
         255, {}},
        // The benchmark's refusals; an output path is ignored.
        {{"-mem", "old.frw", "o"}, "Error: no benchmark for ferrow archive!\n",
         255, {}},
        {{"-mem", "-mem", "missing"}, "Error: could not open missing\n", 255,
         {}},
        {{"-mem", "sub"}, "Error: could not open sub\n", 255, {}},
        {{"-mem", "huge"}, "Error: file huge is too large (2 GiB or more).\n",
         255, {}},
    };
}

// Rows that need a symbolic link or the full device /dev/full.
std::vector<cli_case> posix_cli_cases()
{
    const std::string a_line = full_progress_line("a               [");
    return {
        {{"a", "sym"}, "Error: output file sym is the input file. Aborted.\n\n",
         255, {}},
        {{"a", "/dev/full"}, a_line + "\nError: writing /dev/full failed!\n",
         255, {}},
    };
}

std::string describe(const std::vector<std::string>& args)
{
    std::string text = "ferrow";
    for (const std::string& arg : args)
        text += " '" + arg + "'";
    return text;
}

// Runs one row in a fresh fixture and checks everything it promises.
void check_row(const cli_case& c)
{
    SCOPED_TRACE(describe(c.args));
    scratch_dir dir;
    make_fixture(dir);
    std::map<std::string, entry> before = list_directory(dir.path);

    run_result run = run_program(FERROW_PATH, c.args, dir.path);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(c.exit_status, run.exit_status);

    std::map<std::string, entry> after = list_directory(dir.path);
    for (const created_file& file : c.created) {
        ASSERT_EQ(1u, after.count(file.name)) << file.name;
        EXPECT_EQ(0u, before.count(file.name)) << file.name;
        const bytes& content = after[file.name].content;
        if (file.level != 0)
            EXPECT_EQ(file.level, block_level(content, 3)) << file.name;
        else
            EXPECT_EQ(to_bytes(file.content), content) << file.name;
        after.erase(file.name);
    }
    // Apart from those, the directory is as it was.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, item] : before) {
        ASSERT_EQ(1u, after.count(name)) << name;
        EXPECT_EQ(item.size, after[name].size) << name;
        EXPECT_EQ(item.content, after[name].content) << name;
    }
}

}  // namespace

TEST(ferrow_command_line, output_status_and_files_of_every_row)
{
    for (const cli_case& c : cli_cases())
        check_row(c);
}

TEST(ferrow_command_line, output_to_a_link_and_to_a_full_device)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a symbolic link (a privilege on Windows) and "
                    "/dev/full";
#endif
    for (const cli_case& c : posix_cli_cases())
        check_row(c);
}
