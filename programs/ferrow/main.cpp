// The ferrow command line: options, usage text, version banner and the
// hand-over to the archive writer or the benchmark.
#include "programs/common/banner.h"
#include "programs/common/options.h"
#include "programs/common/interrupt_guard.h"
#include "programs/common/standard_descriptors.h"
#include "programs/ferrow/pack.h"
#include "programs/ferrow/platform.h"

#include <ravelin/archive.h>
#include <ravelin/block.h>

#include <cstdio>
#include <cstring>

namespace {

const char program_title[] = "ferrow: high-speed file compression tool";
const char program_version[] = "snapshot 20070615";
constexpr uint32_t benchmark_pass_milliseconds = 3000;

void print_usage()
{
    std::puts(program_title);
    std::puts(copyright_notice);
    std::puts("");
    std::puts("Usage: ferrow [options]  input-file  output-file");
    std::puts("");
    std::puts("Options:");
    std::puts("  --fast compress fastest");
    std::puts("  --fast=N faster still for N up to 9, larger (--fast is 1)");
    std::puts("  -1    compress faster");
    std::puts("  -2    compress better");
    std::puts("  -3..-9 compress stronger (slower)");
    std::puts("  -v    show program version");
    std::puts("  -mem  check in-memory compression speed");
    std::puts("  -q    quiet: no progress line; errors to standard error");
    std::puts("  -c    write the archive to standard output (--stdout)");
    std::puts("  -     read the input from standard input (--stdin)");
    std::puts("  --name NAME  name stored for standard input (default stdin)");
    std::puts("  -T N  use N threads, 0 for every processor (also --threads=N)");
    std::puts("");
}

void print_help_hint()
{
    say("To get help on usage:\n");
    say("  ferrow --help\n\n");
}

int report_unknown_option(const char* argument)
{
    say("Error: unknown option %s\n\n", argument);
    print_help_hint();
    return -1;
}

int report_missing_path(const char* message)
{
    say("%s\n", message);
    print_help_hint();
    return -1;
}

int report_bad_thread_count(const char* count)
{
    if (count == nullptr)
        say("Error: option -T needs a thread count\n\n");
    else
        say("Error: bad thread count %s (0 to %u)\n\n", count,
            RAVELIN_MOST_THREADS);
    print_help_hint();
    return -1;
}

// What an option does; the levels' rows carry the level itself.
enum ferrow_option {
    option_help = 100,
    option_version,
    option_threads,
    option_benchmark,
    option_quiet,
    option_stdout,
    option_stdin,
    option_name,
    option_fast,
};

// Each option is recognised as a whole argument only (letter groups off):
// -1x and -1q are unknown options, as ever. The letters that would
// combine, should groups be read one day, are those of the options that
// set something; -h and -v would stand alone. -mem is a word of its own.
// The thread count, the newest option, reads as users of other tools
// write it: -T4, -T 4, --threads=4 and --threads 4.
const option_spec ferrow_options[] = {
    {option_help, 'h', "--help", value_none, false},
    {option_version, 'v', "--version", value_none, false},
    {option_threads, 'T', "--threads", value_required, true},
    {option_benchmark, '\0', "-mem", value_none, false},
    {1, '1', "--fastest", value_none, true},
    {2, '2', nullptr, value_none, true},
    {3, '3', nullptr, value_none, true},
    {4, '4', nullptr, value_none, true},
    {5, '5', nullptr, value_none, true},
    {6, '6', nullptr, value_none, true},
    {7, '7', nullptr, value_none, true},
    {8, '8', nullptr, value_none, true},
    {9, '9', nullptr, value_none, true},
    {option_quiet, 'q', "--quiet", value_none, true},
    {option_stdout, 'c', "--stdout", value_none, true},
    {option_stdin, '\0', "--stdin", value_none, false},
    {option_name, '\0', "--name", value_required, false},
    {option_fast, '\0', "--fast", value_none, false},
    // The fast levels -1 to -9, whole words: --fast=0, --fast=10 and a
    // bare --fast= are unknown.
    {-1, '\0', "--fast=1", value_none, false},
    {-2, '\0', "--fast=2", value_none, false},
    {-3, '\0', "--fast=3", value_none, false},
    {-4, '\0', "--fast=4", value_none, false},
    {-5, '\0', "--fast=5", value_none, false},
    {-6, '\0', "--fast=6", value_none, false},
    {-7, '\0', "--fast=7", value_none, false},
    {-8, '\0', "--fast=8", value_none, false},
    {-9, '\0', "--fast=9", value_none, false},
};

option_parser ferrow_parser(int argc, char** argv)
{
    option_parser parser = make_option_parser(
        ferrow_options, sizeof ferrow_options / sizeof ferrow_options[0], argc,
        argv);
    // Every option is a whole argument (-1q is an unknown option) but for
    // the count that -T takes: -T4.
    parser.letter_groups = false;
    parser.attached_values = true;
    return parser;
}

bool is_console_word(const char* text, const char* short_form,
                     const char* long_form)
{
    return std::strcmp(text, short_form) == 0 ||
           std::strcmp(text, long_form) == 0;
}

// -q and -c decide where even a command-line error goes, wherever they
// stand: looked for in every argument before the parse, the value of
// --name alone passed over (even a count of -T that reads -q counts).
void choose_console(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr)
            continue;
        if (std::strcmp(argument, "--name") == 0)
            ++i;
        else if (is_console_word(argument, "-q", "--quiet"))
            console = {stderr, true, "ferrow"};
        else if (is_console_word(argument, "-c", "--stdout") &&
                 !console.no_progress)
            console.messages = stderr;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a file opened while descriptor 1 is
    // closed would become standard output and take the progress line.
    open_standard_descriptors();
    if (argc == 1) {
        print_usage();
        return 0;
    }
    choose_console(argc, argv);
    pack_request request;
    bool benchmark = false;
    bool input_given = false;   // a path, "-" or --stdin
    bool to_stdout = false;
    option_parser parser = ferrow_parser(argc, argv);
    for (parsed_argument parsed = next_argument(&parser);
         parsed.kind != parsed_end; parsed = next_argument(&parser)) {
        const char* argument = parsed.text;
        if (parsed.kind == parsed_unknown)
            return report_unknown_option(argument);
        if (parsed.kind == parsed_missing_value) {
            if (parsed.id == option_threads)
                return report_bad_thread_count(nullptr);
            return report_unknown_option(argument);  // --name at the end
        }
        if (parsed.kind == parsed_operand) {
            if (std::strcmp(argument, "-") == 0 && !input_given)
                input_given = true;  // input_path stays null: standard input
            else if (std::strcmp(argument, "-") == 0)
                return report_unknown_option(argument);
            else if (!input_given) {
                request.input_path = argument;
                input_given = true;
            } else if (request.output_path == nullptr && !to_stdout)
                request.output_path = argument;
            else
                return report_unknown_option(argument);
            continue;
        }
        switch (parsed.id) {
        case option_help:
            print_usage();
            return 0;
        case option_version:
            print_version_banner(program_title, program_version);
            return 0;
        case option_threads:
            if (!parse_thread_count(parsed.value, &request.threads))
                return report_bad_thread_count(parsed.value);
            break;
        case option_benchmark:
            benchmark = true;
            break;
        case option_quiet:
            break;  // taken by choose_console
        case option_stdout:
            to_stdout = true;
            break;
        case option_stdin:
            // Standard input after an input path, or twice, is a second
            // input.
            if (input_given)
                return report_unknown_option(argument);
            input_given = true;
            break;
        case option_name:
            request.name = parsed.value;
            break;
        case option_fast:
            request.level = RAVELIN_LEVEL_FAST;
            break;
        default:  // -1 to -9, and the fast levels' --fast=1 to --fast=9
            request.level = parsed.id;
            break;
        }
    }
    if (!input_given)
        return report_missing_path("Error: input file is not specified.\n");
    if (benchmark) {
        if (request.input_path == nullptr)
            return report_missing_path(
                "Error: -mem needs an input file, not standard input.\n");
        return run_memory_benchmark(request.level, request.input_path,
                                    benchmark_pass_milliseconds);
    }
    // -c after an output path: both cannot take the archive.
    if (to_stdout && request.output_path != nullptr)
        return report_unknown_option(request.output_path);
    if (!to_stdout && request.output_path == nullptr)
        return report_missing_path("Error: output file is not specified.\n");
    // A write past the file size limit, and with -c one into a pipe whose
    // reader has gone, fails as any write does and is reported, with the
    // same screen for every thread count, instead of ending the run
    // without a word. (Into the temporary file's console a closed pipe
    // still interrupts, as before.)
    fail_own_writes(true, to_stdout);
    return write_archive(request);
}
