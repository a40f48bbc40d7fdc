// The options of everyday use, run as a user runs them, pipes included:
// -q, -c, standard input and output, deferrow's -t, -l and -C, and the
// mode and time that both programs pass on. Every row gives the shell
// around the program, its arguments, both outputs, the exit status and
// every file the run leaves besides the fixture.
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using file_map = std::map<std::string, std::string>;

std::string text_of(const bytes& data)
{
    return std::string(data.begin(), data.end());
}

// Archives as ferrow writes them of a short file: one stored block.
std::string archive_text(const std::string& name, const std::string& content)
{
    return text_of(archive_of({file_entry_chunk(
                                   static_cast<uint32_t>(content.size()), name),
                               stored_chunk(to_bytes(content))}));
}

// The progress line of a whole file (the saving left to the caller).
std::string progress_line(const std::string& name)
{
    std::string field = name + std::string(16 - name.size(), ' ') + "[";
    return field + std::string(50, '.') + "]\r" + field + std::string(50, '#');
}

// deferrow's screen for an archive that stores files of these names.
std::string extraction_text(const std::string& archive,
                            const std::vector<std::string>& stored)
{
    std::string text = "Archive: " + archive;
    for (const std::string& name : stored)
        text += "\n\n" + progress_line(name);
    return text + "\n\n";
}

const std::string help_hint = "To get help on usage:\n  ferrow --help\n\n";
const std::string a_archive = archive_text("a", "abc");
const std::string stdin_archive = archive_text("stdin", "abc");
const std::string a_packed = progress_line("a") + "] \n";
const std::string stdin_packed = progress_line("stdin") + "] \n";
const std::string one_text = extraction_text("one.frw", {"out"});
const std::string listing_header =
    "        size       packed    ratio  name\n";
const std::string both_pipes =
    "Error: standard input and standard output are both pipes: the archive "
    "holds the file's size before its data, so one of them must be a file. "
    "Aborted.\n\n";
const std::string too_large =
    "Error: standard input is too large (2 GiB or more).\n";

enum program_kind { packer, unpacker };

struct option_case {
    std::string what;
    program_kind program;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit_status;
    file_map left;                  // files besides the fixture
    std::string shell = "\"$@\"";  // runs the program as "$@"
};

std::ostream& operator<<(std::ostream& os, const option_case& c)
{
    return os << c.what;
}

// Fixture: a ("abc"), bad (no archive), one.frw (stores out: "xyz"),
// two.frw (stores other: "uvw"), deep.frw (stores x/y/out: "xyz"), cut.frw
// (one.frw without its last byte), esc.frw (stores an empty file under a
// name with control bytes), sig.frw (the signature alone: no file entry)
// and the directory sub.
void make_fixture(const scratch_dir& dir)
{
    write_file(dir / "a", "abc");
    write_file(dir / "bad", "not an archive");
    std::string one = archive_text("out", "xyz");
    write_file(dir / "one.frw", one);
    write_file(dir / "two.frw", archive_text("other", "uvw"));
    write_file(dir / "deep.frw", archive_text("x/y/out", "xyz"));
    write_file(dir / "cut.frw", one.substr(0, one.size() - 1));
    write_file(dir / "esc.frw", archive_of({file_entry_chunk(0, "d\x1b[2J/\x7f")}));
    write_file(dir / "sig.frw", signature_bytes());
    fs::create_directory(dir / "sub");
}

const std::set<std::string> fixture_names = {
    "a",       "bad",     "one.frw", "two.frw", "deep.frw",
    "cut.frw", "esc.frw", "sig.frw", "sub"};

// Every regular file below the directory that the fixture did not make.
file_map files_left(const std::string& root)
{
    file_map files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = e.path().lexically_relative(root).generic_string();
        if (fixture_names.count(name) != 0 || e.is_directory())
            continue;
        files[name] = e.is_symlink() ? "-> link" : text_of(read_file(e.path().string()));
    }
    return files;
}

const option_case option_cases[] = {
    // -q: only errors, on standard error, with no line break for a
    // progress line that is not there.
    {"ferrow -q packs in silence", packer, {"-q", "a", "o"}, "", "", 0,
     {{"o", a_archive}}},
    {"ferrow --quiet as -q", packer, {"a", "o", "--quiet"}, "", "", 0,
     {{"o", a_archive}}},
    {"ferrow -q refusal", packer, {"-q", "missing", "o"}, "",
     "Error: could not open missing\n", 255, {}},
    {"ferrow -q command-line error", packer, {"-x", "-q"}, "",
     "Error: unknown option -x\n\n" + help_hint, 255, {}},
    {"ferrow -q write failure", packer, {"-q", "a", "/dev/full"}, "",
     "Error: writing /dev/full failed!\n", 255, {}},
    {"deferrow -q extracts in silence", unpacker, {"-q", "one.frw"}, "", "", 0,
     {{"out", "xyz"}}},
    {"deferrow -q errors", unpacker, {"--quiet", "bad", "one.frw", "one.frw"},
     "",
     "Error: file bad is not a ferrow archive!\n"
     "File out already exists. Skipped.\n",
     255, {{"out", "xyz"}}},
    {"deferrow -q cut archive", unpacker, {"-q", "cut.frw"}, "",
     "Error: the archive is cut off.\n"
     "Error: file out is incomplete (2 of 3 bytes).\n",
     255, {{"out", "xy"}}},

    // ferrow -c: the archive on standard output, the text on standard
    // error.
    {"ferrow -c", packer, {"-c", "a"}, "", a_packed, 0, {{"x", a_archive}},
     "\"$@\" > x"},
    {"ferrow --stdout -q into a pipe", packer, {"a", "--stdout", "-q"},
     a_archive, "", 0, {}, "\"$@\" | cat"},
    {"ferrow -c with an output path", packer, {"-c", "a", "o"}, "",
     "Error: unknown option o\n\n" + help_hint, 255, {}},

    // Standard input: measured when it is a file, streamed otherwise, the
    // file entry then patched; the stored name is stdin or --name.
    {"ferrow - from a pipe", packer, {"-", "o"}, stdin_packed, "", 0,
     {{"o", stdin_archive}}, "cat a | \"$@\""},
    {"ferrow --stdin --name", packer, {"--stdin", "--name", "a", "o"},
     a_packed, "", 0, {{"o", a_archive}}, "cat a | \"$@\""},
    {"ferrow --name=", packer, {"-", "--name=a", "o"}, a_packed, "", 0,
     {{"o", a_archive}}, "cat a | \"$@\""},
    {"ferrow - from a file, -c into a pipe", packer, {"-q", "-", "-c"},
     stdin_archive, "", 0, {}, "\"$@\" < a | cat"},
    {"ferrow - from a pipe, -c into a file", packer, {"-", "-c"}, "",
     stdin_packed, 0, {{"x", stdin_archive}}, "cat a | \"$@\" > x"},
    {"ferrow - -c with pipes on both sides", packer, {"-", "-c"}, "",
     both_pipes, 255, {},
     "{ cat a | \"$@\"; echo $? > s; } | cat; s=$(cat s); rm s; exit $s"},
    {"ferrow - -c appending to a file", packer, {"-q", "-", "-c"}, "",
     "Error: standard output appends (>>), so the size of standard input "
     "cannot be written back before its data. Aborted.\n\n",
     255, {{"x", "kept"}}, "printf kept > x && cat a | \"$@\" >> x"},
    {"ferrow - -c appending, from a file", packer, {"-q", "-", "-c"}, "", "", 0,
     {{"x", "kept" + stdin_archive}}, "printf kept > x && \"$@\" < a >> x"},
    // A write into a pipe whose reader is gone, or past the file size
    // limit, fails and is reported instead of ending the run by a signal.
    {"ferrow -c into a pipe closed early", packer, {"-q", "-c", "r"}, "",
     "Error: writing stdout failed!\n", 255, {},
     "head -c 1000000 /dev/urandom > r && { \"$@\"; echo $? > s; } | "
     "head -c 10 > /dev/null; s=$(cat s); rm s r; exit $s"},
    {"ferrow -c past the file size limit", packer, {"-q", "-c", "r"}, "",
     "Error: writing stdout failed!\n", 255, {},
     "head -c 100000 /dev/urandom > r && (ulimit -f 10 && \"$@\" > x); "
     "s=$?; rm r x; exit $s"},
    {"deferrow past the file size limit", unpacker, {"-q", "r.frw"}, "",
     "Error: writing r failed (file size limit). Aborted.\n", 255, {},
     "head -c 300000 /dev/urandom > r && other -q r r.frw && rm r && "
     "(ulimit -f 100 && \"$@\"); s=$?; rm r.frw; exit $s"},
    // A standard descriptor closed at the start is no input or output: the
    // run fails instead of packing nothing or throwing the archive away.
    {"ferrow -c into a closed standard output", packer, {"-c", "a"}, "",
     "Error: standard output is closed. Aborted.\n\n", 255, {},
     "\"$@\" >&-"},
    {"ferrow - from a closed standard input", packer, {"-", "o"},
     "Error: standard input is closed. Aborted.\n\n", "", 255, {},
     "\"$@\" <&-"},
    {"deferrow -c into a closed standard output", unpacker, {"-c", "one.frw"},
     "", "Error: standard output is closed.\n", 255, {}, "\"$@\" >&-"},
    {"deferrow -l into a closed standard output", unpacker, {"-l", "one.frw"},
     "", "Error: standard output is closed.\n", 255, {}, "\"$@\" >&-"},
    // Appending to an empty file: written front to back, never reserved
    // ahead (every write would land after the reserved bytes).
    {"ferrow -c appending to an empty file", packer, {"-q", "-c", "a"}, "", "",
     0, {{"x", a_archive}}, ": > x && \"$@\" >> x"},
    // Standard output that is the input, whichever way each arrives:
    // refused before anything is written.
    {"ferrow -c appending to its input", packer, {"-q", "-c", "a"}, "",
     "Error: standard output is the input file a. Aborted.\n\n", 255,
     {{"copy", "abc"}}, "\"$@\" >> a; s=$?; cp a copy; exit $s"},
    {"ferrow -c into its input opened for reading and writing", packer,
     {"-c", "a"}, "",
     "Error: standard output is the input file a. Aborted.\n\n", 255,
     {{"copy", "abc"}}, "\"$@\" 1<>a; s=$?; cp a copy; exit $s"},
    {"ferrow - -c from the file it appends to", packer, {"-q", "-", "-c"}, "",
     "Error: standard input and standard output are the same file. "
     "Aborted.\n\n",
     255, {{"copy", "abc"}}, "\"$@\" < a >> a; s=$?; cp a copy; exit $s"},
    {"ferrow - -c from and into the null device", packer, {"-q", "-", "-c"},
     "", "", 0, {}, "\"$@\" < /dev/null > /dev/null"},
    {"ferrow - into a FIFO", packer, {"-q", "-", "fifo"}, "",
     "Error: standard input is read as a stream, and fifo cannot seek back "
     "to write its size before its data. Aborted.\n\n",
     255, {}, "mkfifo fifo && cat a | \"$@\"; s=$?; rm fifo; exit $s"},
    {"ferrow --name with control bytes shows them escaped", packer,
     {"-", "--name", "\x1b[31mX\x7f", "o"},
     progress_line("\\x1B[31mX\\x7F") + "] \n", "", 0,
     {{"o", archive_text("\x1b[31mX\x7f", "abc")}}, "cat a | \"$@\""},
    {"ferrow --name that cannot be unpacked", packer,
     {"-", "--name", "x\\..", "o"},
     "Error: the name x\\.. cannot be unpacked as a file name.\n", "", 255, {},
     "cat a | \"$@\""},
    {"ferrow - from the output file", packer, {"-", "a"},
     "Error: output file a is the input file. Aborted.\n\n", "", 255, {},
     "\"$@\" < a"},
    {"ferrow - twice", packer, {"-", "-", "o"},
     "Error: unknown option -\n\n" + help_hint, "", 255, {}},
    // 2 GiB through a pipe: the run fails once the input passes the limit
    // and leaves nothing, no temporary file either; one byte less packs.
    {"ferrow - past 2 GiB", packer, {"-q", "-", "o"}, "", too_large, 255, {},
     "head -c 2147483648 /dev/zero | \"$@\""},
    {"ferrow - past 2 GiB, -c into a file", packer, {"-q", "-", "-c"}, "",
     too_large, 255, {{"x", ""}}, "head -c 2147483648 /dev/zero | \"$@\" > x"},
    {"ferrow - just below 2 GiB", packer, {"-q", "-", "o"}, "", "", 0,
     {{"size", "2147483647\n"}},
     "head -c 2147483647 /dev/zero | \"$@\" && other -l -q o | "
     "awk 'NR == 2 { print $1 }' > size && rm o"},

    // A pipe that gives odd pieces still makes full blocks: the streamed
    // archive of several blocks is the one of the file, and tests whole.
    {"ferrow - from a pipe of odd pieces", unpacker, {"-q", "-t", "s.frw"},
     "", "", 0, {},
     "head -c 300000 /dev/urandom > r && "
     "dd if=r bs=777 status=none | other -q - --name r s.frw && "
     "other -q r f.frw && cmp s.frw f.frw && \"$@\" && rm r s.frw f.frw"},

    // deferrow -: the archive from standard input.
    {"deferrow - from a pipe", unpacker, {"-"},
     extraction_text("stdin", {"out", "other"}), "", 0,
     {{"out", "xyz"}, {"other", "uvw"}}, "cat one.frw two.frw | \"$@\""},
    {"deferrow -- names a file -", unpacker, {"--", "-"},
     "Error: could not open -\n", "", 255, {}},
    {"deferrow -- names a file -t", unpacker, {"--", "-t"},
     "Error: could not open -t\n", "", 255, {}},

    // deferrow -c: every stored file's bytes in order, text on standard
    // error, no file made.
    {"deferrow -c", unpacker, {"-c", "one.frw", "two.frw"}, "xyzuvw",
     one_text + extraction_text("two.frw", {"other"}), 0, {}},
    {"deferrow --stdout -q from a pipe", unpacker, {"--stdout", "-q", "-"},
     "xyz", "", 0, {}, "cat one.frw | \"$@\""},
    {"deferrow -c of a cut archive", unpacker, {"-q", "-c", "cut.frw"}, "xy",
     "Error: the archive is cut off.\n"
     "Error: file out is incomplete (2 of 3 bytes).\n",
     255, {}},

    // deferrow -t: the same walk and messages, nothing written, even where
    // the file exists.
    {"deferrow -t", unpacker, {"-t", "one.frw"}, one_text, "", 0,
     {{"out", "old\n"}}, "echo old > out && \"$@\""},
    {"deferrow --test of a cut archive", unpacker, {"--test", "cut.frw"},
     "Archive: cut.frw\n\n" + progress_line("out").substr(0, 86) +
         "\nError: the archive is cut off.\n"
         "\nError: file out is incomplete (2 of 3 bytes).\n\n\n",
     "", 255, {}},
    {"deferrow -t -q of a bad archive", unpacker, {"-t", "-q", "bad"}, "",
     "Error: file bad is not a ferrow archive!\n", 255, {}},

    // deferrow -l: a line per file and a total; damage as in a test.
    {"deferrow -l", unpacker, {"-l", "one.frw", "deep.frw"},
     "Archive: one.frw\n" + listing_header +
         "           3           49  1633.3%  out\n"
         "           3           49  1633.3%  1 file\n"
         "Archive: deep.frw\n" +
         listing_header +
         "           3           53  1766.7%  x/y/out\n"
         "           3           53  1766.7%  1 file\n",
     "", 0, {}},
    {"deferrow -l escapes control bytes; an empty file has no ratio",
     unpacker, {"-q", "-l", "esc.frw"},
     listing_header +
         "           0           34        -  d\\x1B[2J/\\x7F\n"
         "           0           34        -  1 file\n",
     "", 0, {}},
    {"deferrow --list -q of a cut archive and a joined one", unpacker,
     {"--list", "-q", "cut.frw", "-"},
     listing_header +
         "           3           30  damaged  out\n"
         "           3           30  1000.0%  1 file\n" +
         listing_header +
         "           3           49  1633.3%  out\n"
         "           3           51  1700.0%  other\n"
         "           6          100  1666.7%  2 files\n",
     "Error: the archive is cut off.\n"
     "Error: file out is incomplete (2 of 3 bytes).\n",
     255, {}, "cat one.frw two.frw | \"$@\""},

    // An archive without a file entry is reported in every mode, a joined
    // one without one too.
    {"deferrow -t of the signature alone", unpacker, {"-t", "sig.frw"},
     "Archive: sig.frw\nError: the archive holds no file entry.\n\n\n", "",
     255, {}},
    {"deferrow -l of the signature alone", unpacker, {"-l", "sig.frw"},
     "Archive: sig.frw\n" + listing_header +
         "Error: the archive holds no file entry.\n"
         "           0            0        -  0 files\n",
     "", 255, {}},
    {"deferrow -c of the signature alone", unpacker, {"-c", "sig.frw"}, "",
     "Archive: sig.frw\nError: the archive holds no file entry.\n\n\n", 255,
     {}},
    {"deferrow -q of a joined signature", unpacker, {"-q", "-"}, "",
     "Error: joined archive 2 holds no file entry.\n", 255, {{"out", "xyz"}},
     "cat one.frw sig.frw | \"$@\""},
    // A listing that cannot be written fails, as -c does.
    {"deferrow -l into a full disk", unpacker, {"-l", "one.frw"}, "",
     "Error: writing the listing failed!\n", 255, {}, "\"$@\" > /dev/full"},
    {"deferrow -q -l into a full disk", unpacker, {"-q", "-l", "one.frw"}, "",
     "Error: writing the listing failed!\n", 255, {}, "\"$@\" > /dev/full"},

    // deferrow -C: the same rules in another directory.
    {"deferrow -C", unpacker, {"-q", "-C", "sub", "deep.frw", "two.frw"}, "",
     "", 0, {{"sub/out", "xyz"}, {"sub/other", "uvw"}}},
    {"deferrow --directory=", unpacker, {"--directory=sub", "one.frw"},
     one_text, "", 0, {{"sub/out", "xyz"}}},
    {"deferrow -C never writes through a link", unpacker,
     {"-q", "-C", "sub", "one.frw"}, "", "File out already exists. Skipped.\n",
     255, {{"sub/out", "-> link"}}, "ln -s ../gone sub/out && \"$@\""},
    {"deferrow -C never overwrites", unpacker, {"-q", "-C", "sub", "one.frw"},
     "", "File out already exists. Skipped.\n", 255, {{"sub/out", "old\n"}},
     "echo old > sub/out && \"$@\""},
    {"deferrow -C of a missing directory", unpacker, {"-C", "none", "one.frw"},
     "Error: could not open directory none\n", "", 255, {}},
    {"deferrow -C of a file", unpacker, {"-q", "-C", "a", "one.frw"}, "",
     "Error: could not open directory a\n", 255, {}},
    {"deferrow -C with no directory", unpacker, {"one.frw", "-C"},
     "Error: -C needs a directory.\n", "", 255, {}},
    {"deferrow with options and no archive", unpacker, {"-q", "-t"}, "",
     "Error: archive file is not specified.\n", 255, {}},

    // The round trips of tar through both programs, by file and by pipe.
    {"tar through files", packer, {"-q", "t", "t.frw"}, "", "", 0,
     {{"back/d/f", "tar me\n"}},
     "mkdir d && echo 'tar me' > d/f && tar -cf - d > t && \"$@\" && "
     "mkdir back && cd back && other -q -c ../t.frw | tar -xf - && cd .. && "
     "rm -r d t t.frw"},
    {"tar through pipes", packer, {"-q", "-", "t.frw"}, "", "", 0,
     {{"back/d/f", "tar me\n"}},
     "mkdir d && echo 'tar me' > d/f && tar -cf - d | \"$@\" && "
     "mkdir back && cd back && cat ../t.frw | other -q -c - | tar -xf - && "
     "cd .. && rm -r d t.frw"},
};

class option_table : public testing::TestWithParam<option_case> {};

TEST_P(option_table, prints_exits_and_leaves_files)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs /bin/sh";
#endif
    const option_case& c = GetParam();
    scratch_dir dir;
    make_fixture(dir);
    // `other` in a row's shell runs the other program, behind the test
    // wrapper as "$@" is (an emulator for a cross build), for the round
    // trips; every row runs under the same umask.
    const std::string program = c.program == packer ? FERROW_PATH : DEFERROW_PATH;
    const std::string other = c.program == packer ? DEFERROW_PATH : FERROW_PATH;
    std::string other_words;
    for (const std::string& word : wrapped_command(other, {}))
        other_words += "'" + word + "' ";
    run_result result = run_shell_program(
        "umask 022; other() { " + other_words + "\"$@\"; }; " + c.shell,
        program, c.args, dir.path);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(c.err, result.err);
    EXPECT_EQ(c.exit_status, result.exit_status);
    EXPECT_EQ(c.left, files_left(dir.path));
}

INSTANTIATE_TEST_SUITE_P(everyday, option_table,
                         testing::ValuesIn(option_cases));

}  // namespace

namespace {

// On a terminal (script gives the program one for all three streams)
// ferrow writes no archive and neither program reads typed input as its
// data; nothing is created.
TEST(terminal, takes_no_archive_and_gives_no_input)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs script(1)";
#endif
    if (system("command -v script > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1)";
    struct row {
        std::string program;
        std::string args;
        std::string out;
    };
    const row rows[] = {
        {FERROW_PATH, "-c a",
         "Error: standard output is a terminal; an archive is not written "
         "there. Aborted.\r\n\r\n"},
        {FERROW_PATH, "- o",
         "Error: standard input is a terminal. Aborted.\r\n\r\n"},
        {DEFERROW_PATH, "-", "Error: could not open stdin\r\n"},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        write_file(dir / "a", "abc");
        run_result result = run_shell_program(
            "script -qec \"$* " + r.args + "\" /dev/null", r.program, {},
            dir.path);
        EXPECT_EQ(r.out, result.out) << r.args;
        EXPECT_EQ(255, result.exit_status) << r.args;
        EXPECT_EQ(file_map{}, files_left(dir.path)) << r.args;
    }
}

#ifndef _WIN32
// The output's directory renamed while ferrow packs standard input into
// it: the temporary file is found through the directory it was made in,
// so a signal removes it, and a complete archive takes its place there.
TEST(renamed_directory, keeps_no_temporary_file)
{
    // The shell that opens the FIFO for ferrow is a program of this
    // machine, which a wrapper such as an emulator cannot start.
    if (std::getenv("FERROW_TEST_WRAPPER") != nullptr)
        GTEST_SKIP() << "the shell in front of ferrow cannot run behind a test wrapper";
    for (bool interrupted : {true, false}) {
        SCOPED_TRACE(interrupted ? "SIGTERM" : "complete");
        scratch_dir dir;
        fs::create_directory(dir / "sub");
        ASSERT_EQ(0, mkfifo((dir / "in").c_str(), 0600));
        int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(out, 0);
        int pid = start_program("/bin/sh",
                                {"-c", "exec \"$0\" -q - sub/o < in",
                                 FERROW_PATH},
                                dir.path, out, out);
        close(out);
        // Waits for the reader without blocking, so that a child that
        // died before it opened the FIFO fails the test instead of
        // hanging it.
        int feed = -1;
        for (int i = 0; i < 2000 && feed < 0; ++i) {
            feed = open((dir / "in").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (feed < 0)
                usleep(10000);
        }
        if (feed < 0)
            kill(pid, SIGKILL);
        ASSERT_GE(feed, 0) << "ferrow never opened its input";
        ASSERT_EQ(0, fcntl(feed, F_SETFL, 0));
        ASSERT_EQ(3, write(feed, "abc", 3));
        // The temporary file is there once the signature is written.
        bool made = false;
        for (int i = 0; i < 2000 && !made; ++i) {
            for (const auto& e : fs::directory_iterator(dir / "sub"))
                made = made || e.path().filename().string().rfind(".o.", 0) == 0;
            if (!made)
                usleep(10000);
        }
        ASSERT_TRUE(made);
        fs::rename(dir / "sub", dir / "moved");
        if (interrupted) {
            ASSERT_EQ(0, kill(pid, SIGTERM));
        }
        close(feed);
        EXPECT_EQ(interrupted ? 255 : 0, wait_for_program(pid));
        fs::remove(dir / "in");
        file_map expected;
        if (!interrupted) {
            expected["moved/o"] = archive_text("stdin", "abc");
        }
        EXPECT_EQ(expected, files_left(dir.path));
    }
}
#endif

}  // namespace
