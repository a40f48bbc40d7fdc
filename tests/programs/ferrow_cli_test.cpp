// The ferrow program as a user runs it: every row gives the arguments, the
// whole standard output, the exit status and the files that the run leaves
// behind in a fresh directory holding the fixture below; every other file
// there must be as it was, and no temporary file may stay.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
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
    "  --fast compress fastest\n"
    "  --fast=N faster still for N up to 9, larger (--fast is 1)\n"
    "  -1    compress faster\n"
    "  -2    compress better\n"
    "  -3..-9 compress stronger (slower)\n"
    "  -v    show program version\n"
    "  -mem  check in-memory compression speed\n"
    "  -q    quiet: no progress line; errors to standard error\n"
    "  -c    write the archive to standard output (--stdout)\n"
    "  -     read the input from standard input (--stdin)\n"
    "  --name NAME  name stored for standard input (default stdin)\n"
    "  -T N  use N threads, 0 for every processor (also --threads=N)\n"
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

std::string bad_thread_count(const std::string& count)
{
    return "Error: bad thread count " + count + " (0 to 256)\n\n" + help_hint;
}

// The progress line up to the first mark.
std::string progress_start(const std::string& field)
{
    return field + std::string(50, '.') + "]\r" + field;
}

// The whole progress line of a file read completely, without a saving.
std::string full_progress_line(const std::string& field)
{
    return progress_start(field) + std::string(50, '#') + "] \n";
}

std::string not_regular(const std::string& path)
{
    return "Error: file " + path + " is not a regular file.\n";
}

void make_sparse(const std::string& path, uint64_t size)
{
    write_file(path, "");
    std::error_code error;
    fs::resize_file(path, size, error);
    ASSERT_FALSE(error) << error.message();
}

// Fixture: a (3 bytes), t40 (40 bytes), r2000 (2000 random bytes), alias (a hard link to a), old.frw
// (an archive), sub (a directory) and two sparse files, huge (2 GiB) and
// huger (4 GiB + 5). Not on Windows, where a symbolic link takes a
// privilege and a backslash separates: sym (a symbolic link to a), dangling
// (a symbolic link to the missing file nowhere), fifo (a FIFO), and files
// whose stored names cannot be unpacked: notes\, \, x\. and x\.. .
void make_fixture(const scratch_dir& dir)
{
    write_file(dir / "a", "abc");
    write_file(dir / "t40", "forty bytes of text, forty bytes of text");
    write_file(dir / "r2000", random_bytes(2000, 1));
    std::error_code error;
    fs::create_hard_link(dir / "a", dir / "alias", error);
    ASSERT_FALSE(error) << error.message();
#ifndef _WIN32
    ASSERT_EQ(0, symlink("a", (dir / "sym").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (dir / "dangling").c_str()));
    ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
    for (const char* name : {"notes\\", "\\", "x\\.", "x\\.."})
        write_file(dir / name, "text");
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
        // Lexically: fs::relative would follow sym and list it as a.
        std::string name = e.path().lexically_relative(root).string();
        bool regular = e.symlink_status().type() == fs::file_type::regular;
        entry item{regular, regular ? e.file_size() : 0, {}};
        if (regular && item.size < (1u << 20))
            item.content = read_file(e.path().string());
        entries[name] = item;
    }
    return entries;
}

// A file that the run must create, or replace when it is in the fixture:
// its exact bytes, or, for an archive with a compressed block, the level
// in the block's first byte.
struct created_file {
    std::string name;
    std::string content;
    int level = 0;
    bool replaces = false;
};

struct cli_case {
    std::vector<std::string> args;
    std::string out;
    int exit_status;
    std::vector<created_file> created;
    // A shell command that runs ferrow as "$@" (run_shell_program); ferrow
    // runs directly when it is empty.
    std::string shell = "";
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
        // A lone - is standard input now, which still wants an output.
        {{"-"}, missing_output, 255, {}},
        {{"-V"}, unknown_option("-V"), 255, {}},
        // One input: standard input after a path, or twice, is a second.
        {{"a", "--stdin", "o"}, unknown_option("--stdin"), 255, {}},
        {{"--stdin", "a", "-"}, unknown_option("-"), 255, {}},
        {{"-", "--stdin", "o"}, unknown_option("--stdin"), 255, {}},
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
        // The fast levels write level-2 blocks; --fast=N takes N from 1
        // to 9 alone.
        {{"--fast", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"--fast", "-1", "t40", "o"}, t40_line, 0, {{"o", "", 1}}},
        {{"-1", "t40", "o", "--fast"}, t40_line, 0, {{"o", "", 2}}},
        {{"--fast=9", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"-1", "--fast=1", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"--fast=0", "t40", "o"}, unknown_option("--fast=0"), 255, {}},
        {{"--fast=10", "t40", "o"}, unknown_option("--fast=10"), 255, {}},
        {{"--fast=", "t40", "o"}, unknown_option("--fast="), 255, {}},
        // The stronger levels write level-2 blocks; only -3 to -9 are words.
        {{"-9", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"-3", "t40", "-1", "o"}, t40_line, 0, {{"o", "", 1}}},
        {{"-10", "t40", "o"}, unknown_option("-10"), 255, {}},
        {{"-0", "t40", "o"}, unknown_option("-0"), 255, {}},
        {{"-mem", "-7", "missing"}, "Error: could not open missing\n", 255, {}},
        // Thread counts: the same archive and text for every count; the
        // count is the next argument, follows --threads= or is attached
        // to -T.
        {{"-T", "1", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"t40", "-T", "4", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"--threads=0", "-1", "t40", "o"}, t40_line, 0, {{"o", "", 1}}},
        {{"-T", "3", "-T", "256", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"a", "o", "-T"},
         "Error: option -T needs a thread count\n\n" + help_hint, 255, {}},
        {{"-T", "x", "a", "o"}, bad_thread_count("x"), 255, {}},
        {{"-T", "-1", "a", "o"}, bad_thread_count("-1"), 255, {}},
        {{"-T", "257", "a", "o"}, bad_thread_count("257"), 255, {}},
        {{"--threads=", "a", "o"}, bad_thread_count(""), 255, {}},
        {{"--threads=2x", "a", "o"}, bad_thread_count("2x"), 255, {}},
        {{"-T4", "t40", "o"}, t40_line, 0, {{"o", "", 2}}},
        {{"-1", "--threads", "4", "t40", "o"}, t40_line, 0, {{"o", "", 1}}},
        {{"--threads", "a", "o"}, bad_thread_count("a"), 255, {}},
        {{"-T4x", "a", "o"}, bad_thread_count("4x"), 255, {}},
        {{"-1T4", "t40", "o"}, unknown_option("-1T4"), 255, {}},
        // The archive writer's refusals and what they leave.
        {{"a", "no/dir/o"}, could_not_create_dir, 255, {}},
        // The input is checked completely before the output is created, so
        // a refused input leaves no output, and an existing one (a, named
        // in place of the input's archive) as it was.
        {{"missing", "o"}, "Error: could not open missing\n", 255, {}},
        {{"", "o"}, "Error: could not open \n", 255, {}},
        {{"sub", "o"}, "Error: could not open sub\n", 255, {}},
        {{"old.frw", "o"}, "Error: file old.frw is already a ferrow archive!\n",
         255, {}},
        {{"old.frw", "a"}, "Error: file old.frw is already a ferrow archive!\n",
         255, {}},
        {{"huge", "o"}, "Error: file huge is too large (2 GiB or more).\n", 255,
         {}},
        {{"huger", "o"}, "Error: file huger is too large (2 GiB or more).\n",
         255, {}},
        {{"huger", "a"}, "Error: file huger is too large (2 GiB or more).\n",
         255, {}},
        {{"missing", "sub"}, "Error: could not open missing\n", 255, {}},
        {{"a", "sub"}, "Error: could not create sub. Aborted.\n\n", 255, {}},
        // An existing output is replaced by the new archive.
        {{"t40", "a"}, t40_line, 0, {{"a", "", 2, true}}},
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

// The 55-byte archive of a, "abc" under the name a.
const std::string archive_of_a =
    signature + std::string("\x01\x00\x00\x00\x0C\x00\x00\x00"
                            "\x67\x00\xFA\x00\x00\x00\x00\x00"
                            "\x03\x00\x00\x00\x00\x00\x00\x00"
                            "\x02\x00\x61\x00"
                            "\x11\x00\x00\x00\x03\x00\x00\x00"
                            "\x27\x01\x4D\x02\x03\x00\x00\x00"
                            "abc",
                            47);

// Rows that need symbolic links, FIFOs, backslashes in file names, a shell,
// or the devices and /proc files of Linux.
std::vector<cli_case> posix_cli_cases()
{
    const std::string a_line = full_progress_line("a               [");
    const std::string t40_line = full_progress_line("t40             [");
    const std::string r2000_line = full_progress_line("r2000           [");
    const std::string big_line = full_progress_line("big             [");
    const std::string big_under_limit =
        "head -c 1000000 /dev/urandom > big && ulimit -f 100 && \"$@\"; "
        "s=$?; rm big; exit $s";
    const std::string is_standard_output =
        " is the standard output. Aborted.\n\n";
    const std::string cannot_be_unpacked =
        " has no stored name that can be unpacked.\n";
    return {
        {{"a", "sym"}, "Error: output file sym is the input file. Aborted.\n\n",
         255, {}},
        {{"a", "/dev/full"}, a_line + "\nError: writing /dev/full failed!\n",
         255, {}},
        // Through a link the archive replaces the file linked to, or
        // creates it; the link stays.
        {{"t40", "sym"}, t40_line, 0, {{"a", "", 2, true}}},
        {{"t40", "dangling"}, t40_line, 0, {{"nowhere", "", 2}}},
        // Standard descriptors closed when ferrow starts: no file opened
        // later takes the place of standard output. (Standard error stays
        // open: valgrind, as a test wrapper, keeps descriptor 2 for itself.)
        {{"a", "o"}, "", 0, {{"o", archive_of_a}}, "\"$@\" >&-"},
        {{"a", "o"}, "", 0, {{"o", archive_of_a}}, "\"$@\" <&- >&-"},
        // Inputs that are no regular files: refused at once, without
        // waiting for a writer or reading without end (the timeout and the
        // file size limit only bound a run that goes wrong).
        {{"fifo", "o"}, not_regular("fifo"), 255, {}, "timeout 60 \"$@\""},
        {{"/dev/stdin", "o"}, not_regular("/dev/stdin"), 255, {},
         "printf 'piped data' | \"$@\""},
        {{"/dev/urandom", "o"}, not_regular("/dev/urandom"), 255, {},
         "ulimit -f 1000; \"$@\""},
        {{"/dev/null", "o"}, not_regular("/dev/null"), 255, {}},
        {{"-mem", "fifo"}, not_regular("fifo"), 255, {}, "timeout 60 \"$@\""},
        {{"-mem", "/dev/urandom"}, not_regular("/dev/urandom"), 255, {}},
        // A file of /proc measures 0 bytes and gives more (or fails): no
        // empty benchmark of it, as no archive of it.
        {{"-mem", "/proc/cpuinfo"},
         "Reading source file....\nError reading file /proc/cpuinfo!\n"
         "Read more than 0 bytes, expecting 0 bytes\n",
         255, {}},
        {{"-mem", "/proc/self/mem"},
         "Reading source file....\nError reading file /proc/self/mem!\n"
         "Read 0 bytes, expecting 0 bytes\n",
         255, {}},
        // A read error fails the run even though /proc/self/mem measures
        // 0 bytes, which is all that the reads (none) gave.
        {{"/proc/self/mem", "o"},
         progress_start("/proc/self/mem  [") +
             "\nError: reading /proc/self/mem failed!\n",
         255, {}},
        // An output that is standard output itself, unless that is the
        // null device; any other device is written in place.
        {{"a", "/dev/stdout"}, "Error: output file /dev/stdout" +
                                   is_standard_output,
         255, {}},
        {{"a", "x.frw"}, "", 255,
         {{"x.frw", "Error: output file x.frw" + is_standard_output}},
         "\"$@\" > x.frw"},
        {{"a", "/dev/stdout"}, "", 0, {}, "\"$@\" > /dev/null"},
        {{"a", "/dev/null"}, a_line, 0, {}},
        // A failed write leaves the earlier output as it was; past the
        // file size limit the write fails (its signal does not end the
        // run) and is reported. The limit, 512 bytes, binds standard
        // output too, which stays below.
        {{"r2000", "a"}, r2000_line + "\nError: writing a failed!\n", 255, {},
         "ulimit -f 1; \"$@\""},
        {{"r2000", "a"}, r2000_line + "\nError: writing a failed!\n", 255, {},
         "ulimit -f 1; trap '' XFSZ; \"$@\""},
        // The same screen for every thread count at the file size limit.
        {{"-T", "1", "big", "o"}, big_line + "\nError: writing o failed!\n", 255,
         {}, big_under_limit},
        {{"-T", "2", "big", "o"}, big_line + "\nError: writing o failed!\n", 255,
         {}, big_under_limit},
        {{"-T", "8", "big", "o"}, big_line + "\nError: writing o failed!\n", 255,
         {}, big_under_limit},
        // Stored names that deferrow cuts to nothing, "." or "..".
        {{"notes\\", "o"}, "Error: file notes\\" + cannot_be_unpacked, 255,
         {}},
        {{"\\", "o"}, "Error: file \\" + cannot_be_unpacked, 255, {}},
        {{"x\\.", "o"}, "Error: file x\\." + cannot_be_unpacked, 255, {}},
        {{"x\\..", "o"}, "Error: file x\\.." + cannot_be_unpacked, 255, {}},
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
    SCOPED_TRACE(describe(c.args) + (c.shell.empty() ? "" : " in " + c.shell));
    scratch_dir dir;
    make_fixture(dir);
    std::map<std::string, entry> before = list_directory(dir.path);

    run_result run =
        c.shell.empty()
            ? run_program(FERROW_PATH, c.args, dir.path)
            : run_shell_program(c.shell, FERROW_PATH, c.args, dir.path);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(c.exit_status, run.exit_status);

    std::map<std::string, entry> after = list_directory(dir.path);
    for (const created_file& file : c.created) {
        ASSERT_EQ(1u, after.count(file.name)) << file.name;
        EXPECT_EQ(file.replaces ? 1u : 0u, before.count(file.name)) << file.name;
        const bytes& content = after[file.name].content;
        if (file.level != 0)
            EXPECT_EQ(file.level, block_level(content, 3)) << file.name;
        else
            EXPECT_EQ(to_bytes(file.content), content) << file.name;
        after.erase(file.name);
        before.erase(file.name);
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

// Links planted by another user: in a sticky world-writable directory
// (/tmp) ferrow follows a symbolic link only where the kernel's
// protected_symlinks rule would, whatever the system's setting, and a
// replaced output becomes the caller's. Needs root, to own files as
// another user.
TEST(ferrow_command_line, links_of_other_users_and_replaced_owners)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX owners and links";
#else
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    const uid_t other = 12345;
    struct link_case {
        const char* what;
        mode_t directory_mode;
        uid_t directory_owner;
        uid_t link_owner;
        bool followed;
    };
    const link_case cases[] = {
        {"another user's link in a sticky shared directory", 01777, 0, other,
         false},
        {"the caller's own link there", 01777, 0, 0, true},
        {"a link of the directory's owner", 01777, other, other, true},
        {"another user's link in a directory that is not sticky", 0777, 0,
         other, true},
    };
    const std::string refusal =
        "Error: output file shared/x.frw is a symbolic link of another user "
        "in a shared directory. Aborted.\n\n";
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* pointed : {"victim", "created"}) {
            SCOPED_TRACE(pointed);
            scratch_dir dir;
            write_file(dir / "a", "abc");
            write_file(dir / "victim", "secret");
            ASSERT_EQ(0, chmod((dir / "victim").c_str(), 0600));
            ASSERT_EQ(0, mkdir((dir / "shared").c_str(), 0700));
            ASSERT_EQ(0, chmod((dir / "shared").c_str(), c.directory_mode));
            ASSERT_EQ(0, chown((dir / "shared").c_str(), c.directory_owner,
                               c.directory_owner));
            const std::string link = dir / "shared/x.frw";
            ASSERT_EQ(0, symlink((std::string("../") + pointed).c_str(),
                                 link.c_str()));
            ASSERT_EQ(0, lchown(link.c_str(), c.link_owner, c.link_owner));
            run_result run =
                run_program(FERROW_PATH, {"-q", "a", "shared/x.frw"}, dir.path);
            EXPECT_EQ(c.followed ? 0 : 255, run.exit_status);
            EXPECT_EQ(c.followed ? "" : refusal, run.err);
            const bool is_victim = std::string(pointed) == "victim";
            if (c.followed) {
                EXPECT_EQ(to_bytes(archive_of_a), read_file(dir / pointed));
            } else {
                EXPECT_EQ(is_victim, path_exists(dir / pointed));
                if (is_victim) {
                    EXPECT_EQ(to_bytes("secret"), read_file(dir / "victim"));
                }
            }
            struct stat status;
            ASSERT_EQ(0, lstat(link.c_str(), &status));
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            EXPECT_EQ(1u, list_directory(dir / "shared").size());
        }
    }

    // A replaced output is the caller's, whoever owned the file before.
    scratch_dir dir;
    write_file(dir / "a", "abc");
    write_file(dir / "o", "theirs");
    ASSERT_EQ(0, chown((dir / "o").c_str(), other, other));
    run_result run = run_program(FERROW_PATH, {"-q", "a", "o"}, dir.path);
    EXPECT_EQ(0, run.exit_status);
    struct stat status;
    ASSERT_EQ(0, stat((dir / "o").c_str(), &status));
    EXPECT_EQ(0u, status.st_uid);
    EXPECT_EQ(0u, status.st_gid);
#endif
}

TEST(ferrow_command_line, links_fifos_devices_and_shell_redirections)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symbolic links (a privilege on Windows), a FIFO, "
                    "a shell, and the devices and /proc files of Linux";
#endif
    for (const cli_case& c : posix_cli_cases())
        check_row(c);
}
