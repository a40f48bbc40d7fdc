// The ferrow command line: options, usage text, version banner and the
// hand-over to the archive writer or the benchmark.
#include "lib/archive/chunks.h"
#include "programs/common/standard_descriptors.h"
#include "lib/codec/codec.h"
#include "programs/ferrow/pack.h"
#include "programs/ferrow/platform.h"

#include <cstdio>
#include <cstring>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

const char program_title[] = "ferrow: high-speed file compression tool";
const char program_version[] = "snapshot 20070615";
const char copyright_notice[] = "Copyright (C) 2026 The ferrow developers";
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

void print_version_banner()
{
    std::puts(program_title);
    std::printf("Version %s (using Ravelin %s)\n", program_version,
                codec_version);
    std::puts(copyright_notice);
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
            most_thread_count);
    print_help_hint();
    return -1;
}

bool is_word(const char* argument, const char* word)
{
    return std::strcmp(argument, word) == 0;
}

// The value of a "--word=value" argument, or nullptr.
const char* value_of(const char* argument, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return std::strncmp(argument, prefix, length) == 0 ? argument + length
                                                       : nullptr;
}

// -q and -c decide where even a command-line error goes, wherever they
// stand: looked for before the parse (the value of --name is no option).
void choose_console(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr)
            continue;
        if (is_word(argument, "--name"))
            ++i;
        else if (is_word(argument, "-q") || is_word(argument, "--quiet"))
            console = {stderr, true};
        else if ((is_word(argument, "-c") || is_word(argument, "--stdout")) &&
                 !console.quiet)
            console.messages = stderr;
    }
}

// "-3" to "-9", the stronger levels: true, with the level, for one of them.
bool is_stronger_level(const char* argument, int* level)
{
    if (argument[0] != '-' || argument[1] < '3' || argument[1] > '9' ||
        argument[2] != '\0')
        return false;
    *level = argument[1] - '0';
    return true;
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
    // Up to and including argv[argc], the null entry, which is skipped like
    // every null entry.
    for (int i = 1; i <= argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr)
            continue;
        const char* value = nullptr;
        if (is_word(argument, "-h") || is_word(argument, "--help")) {
            print_usage();
            return 0;
        }
        if (is_word(argument, "-v") || is_word(argument, "--version")) {
            print_version_banner();
            return 0;
        }
        const char* count = nullptr;
        if (is_word(argument, "-T")) {
            count = i + 1 < argc ? argv[++i] : nullptr;
            if (!parse_thread_count(count, &request.threads))
                return report_bad_thread_count(count);
        } else if (is_threads_option(argument, &count)) {
            if (!parse_thread_count(count, &request.threads))
                return report_bad_thread_count(count);
        } else if (is_word(argument, "-mem"))
            benchmark = true;
        else if (is_word(argument, "-1") || is_word(argument, "--fastest"))
            request.level = 1;
        else if (is_word(argument, "-2"))
            request.level = 2;
        else if (is_word(argument, "-q") || is_word(argument, "--quiet"))
            continue;  // taken by choose_console
        else if (is_word(argument, "-c") || is_word(argument, "--stdout"))
            to_stdout = true;
        else if ((is_word(argument, "-") && !input_given) ||
                 is_word(argument, "--stdin"))
            input_given = true;  // input_path stays null: standard input
        else if (is_word(argument, "--name") && i + 1 < argc)
            request.name = argv[++i];
        else if ((value = value_of(argument, "--name=")) != nullptr)
            request.name = value;
        else if (is_word(argument, "--fast"))
            request.level = level_fast;
        else if (is_stronger_level(argument, &request.level))
            continue;
        else if (argument[0] == '-')
            return report_unknown_option(argument);
        else if (!input_given) {
            request.input_path = argument;
            input_given = true;
        } else if (request.output_path == nullptr && !to_stdout)
            request.output_path = argument;
        else
            return report_unknown_option(argument);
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
    return write_archive(request);
}
