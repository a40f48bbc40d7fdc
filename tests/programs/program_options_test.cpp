// The programs' option parser and console: what each kind of argument
// reads as under each setting, and the "program: file: reason" form; then
// ferrow's options, which stay whole arguments.
#include "programs/common/console.h"
#include "programs/common/options.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum { opt_quiet = 1, opt_test, opt_threads, opt_directory, opt_name, opt_word };

const option_spec table[] = {
    {opt_quiet, 'q', "--quiet", value_none, true},
    {opt_test, 't', "--test", value_none, true},
    {opt_threads, 'T', "--threads", value_after_equals, true},
    {opt_directory, 'C', "--directory", value_required, true},
    {opt_name, 'n', nullptr, value_none, false},  // stands alone only
    {opt_word, '\0', "-mem", value_none, false},
};

struct settings {
    bool unknown_is_operand;
    bool double_dash;
    bool groups;
    bool attached;
};
const settings everything = {false, true, true, true};
const settings as_deferrow = {true, true, false, false};
const settings groups_alone = {false, false, true, false};

// Each argument as the parser gave it: "q", "T=4" (a separate value shows
// as "T 4"), "op:a", "after:a" (an operand after --), "unknown:-x",
// "missing:T".
std::vector<std::string> parse(const settings& how,
                               std::vector<std::string> words)
{
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (std::string& word : words)
        argv.push_back(&word[0]);
    option_parser parser = make_option_parser(
        table, sizeof table / sizeof table[0], static_cast<int>(argv.size()),
        argv.data());
    parser.unknown_is_operand = how.unknown_is_operand;
    parser.double_dash_ends_options = how.double_dash;
    parser.letter_groups = how.groups;
    parser.attached_values = how.attached;
    const char* names[] = {"", "q", "t", "T", "C", "n", "mem"};
    std::vector<std::string> got;
    for (parsed_argument p = next_argument(&parser); p.kind != parsed_end;
         p = next_argument(&parser)) {
        switch (p.kind) {
        case parsed_option:
            got.push_back(names[p.id]);
            if (p.value != nullptr)
                got.back() += (p.value_separate ? " " : "=") +
                              std::string(p.value);
            break;
        case parsed_operand:
            got.push_back((p.after_options_end ? "after:" : "op:") +
                          std::string(p.text));
            break;
        case parsed_unknown:
            got.push_back("unknown:" + std::string(p.text));
            break;
        case parsed_missing_value:
            got.push_back(std::string("missing:") + names[p.id]);
            break;
        case parsed_end:
            break;
        }
    }
    return got;
}

struct parse_case {
    const settings* how;
    std::vector<std::string> words;
    std::vector<std::string> parsed;
};

TEST(option_parser, reads_every_kind_of_argument)
{
    const parse_case cases[] = {
        // Letters, words and operands, in order; - is an operand.
        {&everything, {"-q", "a", "--test", "-", "b"},
         {"q", "op:a", "t", "op:-", "op:b"}},
        {&everything, {"-mem", "-n"}, {"mem", "n"}},
        // Groups, a value letter taking the rest or the next argument.
        {&everything, {"-tq", "a"}, {"t", "q", "op:a"}},
        {&everything, {"-qT4", "-T", "5", "-qT", "6"},
         {"q", "T=4", "T 5", "q", "T 6"}},
        {&everything, {"-qCdir", "-C", "-q"}, {"q", "C=dir", "C -q"}},
        // A group with an unknown or a lone-standing letter is one word.
        {&everything, {"-qx", "-nq", "-qn", "-m"},
         {"unknown:-qx", "unknown:-nq", "unknown:-qn", "unknown:-m"}},
        // Long values: after '=' always, as the next argument unless the
        // option takes its value after '=' alone.
        {&everything, {"--directory", "d", "--directory=e", "--directory="},
         {"C d", "C=e", "C="}},
        {&everything, {"--threads=3", "--threads", "4"},
         {"T=3", "unknown:--threads", "op:4"}},
        {&everything, {"--quiet=1", "--qui", "---quiet"},
         {"unknown:--quiet=1", "unknown:--qui", "unknown:---quiet"}},
        // A value option at the very end.
        {&everything, {"a", "-T"}, {"op:a", "missing:T"}},
        {&everything, {"-qC"}, {"q", "missing:C"}},
        {&everything, {"--directory"}, {"missing:C"}},
        // -- ends the options once; after it - is a name like any other.
        {&everything, {"-q", "--", "-t", "--", "-"},
         {"q", "after:-t", "after:--", "after:-"}},
        {&groups_alone, {"--", "-tq"}, {"unknown:--", "t", "q"}},
        // Attached values off: -T4 is no option, -qT 4 still is.
        {&groups_alone, {"-T4", "-qT", "4", "-Cd"},
         {"unknown:-T4", "q", "T 4", "unknown:-Cd"}},
        // deferrow: exact words only, anything else an operand.
        {&as_deferrow, {"-tq", "-T3", "-x", "-t", "-T", "3", "--threads"},
         {"op:-tq", "op:-T3", "op:-x", "t", "T 3", "op:--threads"}},
    };
    for (const parse_case& c : cases) {
        std::string line;
        for (const std::string& word : c.words)
            line += " " + word;
        EXPECT_EQ(c.parsed, parse(*c.how, c.words)) << line;
    }
}

TEST(option_parser, thread_counts)
{
    struct count_case {
        const char* text;
        bool valid;
        uint32_t count;
    };
    const count_case cases[] = {
        {"0", true, 0},     {"1", true, 1},      {"256", true, 256},
        {"0256", true, 256}, {"257", false, 0},  {"", false, 0},
        {"-1", false, 0},   {"+1", false, 0},    {"2x", false, 0},
        {" 2", false, 0},   {"99999999999", false, 0},
    };
    for (const count_case& c : cases) {
        uint32_t threads = 77;
        EXPECT_EQ(c.valid, parse_thread_count(c.text, &threads)) << c.text;
        EXPECT_EQ(c.valid ? c.count : 77u, threads) << c.text;
    }
    EXPECT_FALSE(parse_thread_count(nullptr, nullptr));
}

// The console's two forms, read back from a file standing in for the
// stream.
TEST(program_console, says_and_complains)
{
    scratch_dir dir;
    std::string path = dir / "console";
    FILE* stream = std::fopen(path.c_str(), "wb+");  // no CR LF on Windows
    ASSERT_NE(nullptr, stream);
    program_console plain = {stream, false, "prog"};
    program_console bare = {stream, true, nullptr};
    say_to(plain, "\nError: %s!\n", "one");
    say_to(bare, "\nError: %s!\n", "two");
    print_progress_text(plain, "[##]");
    print_progress_text(bare, "[--]");
    complain(plain, "a file", "%s", "no such file");
    complain(plain, nullptr, "%d files left", 2);
    complain(bare, "b", "damaged");
    std::fclose(stream);
    EXPECT_EQ(to_bytes("\nError: one!\nError: two!\n[##]"
                       "prog: a file: no such file\nprog: 2 files left\n"
                       "b: damaged\n"),
              read_file(path));
}

// ferrow compares each option with the whole argument: a group of its
// letters or a count joined to -T is an unknown option, as it always was.
TEST(ferrow_options, are_whole_arguments_only)
{
    scratch_dir dir;
    write_file(dir / "in", text_like_bytes(1000, 5));
    for (const char* word : {"-1q", "-q1", "-cq", "-qT", "-2T3"}) {
        run_result run = run_program(FERROW_PATH, {word, "in", "out"}, dir.path);
        EXPECT_EQ(255, run.exit_status) << word;
        EXPECT_EQ("Error: unknown option " + std::string(word) +
                      "\n\nTo get help on usage:\n  ferrow --help\n\n",
                  run.out)
            << word;
        EXPECT_TRUE(read_file(dir / "out").empty()) << word;
    }
}

}  // namespace
