// The ferrow command line: options, usage text, version banner and the
// hand-over to the archive writer or the benchmark.
#include "codec/codec.h"
#include "packer/packer.h"

#include <cstdio>
#include <cstring>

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
    std::puts("  -1    compress faster");
    std::puts("  -2    compress better");
    std::puts("  -3..-9 compress stronger (slower)");
    std::puts("  -v    show program version");
    std::puts("  -mem  check in-memory compression speed");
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
    std::puts("To get help on usage:");
    // puts adds a newline of its own, so the one in the string leaves a blank line after the hint.
    std::puts("  ferrow --help\n");
}

// The -1 is passed straight on by main as the exit status, as is that of report_missing_path.
int report_unknown_option(const char* argument)
{
    std::printf("Error: unknown option %s\n\n", argument);
    print_help_hint();
    return -1;
}

int report_missing_path(const char* message)
{
    std::puts(message);
    print_help_hint();
    return -1;
}

bool is_word(const char* argument, const char* word)
{
    return std::strcmp(argument, word) == 0;
}

// "-3" to "-9", the stronger levels: true, with the level, for one of them.
bool is_stronger_level(const char* argument, int* level)
{
    // The tests stop at the first that fails, so nothing past the terminator is read: for "-",
    // argument[1] is the terminator, which is below '3'. "-9" gives 9, while "-33" fails on its
    // third character. On failure level keeps its old value.
    if (argument[0] != '-' || argument[1] < '3' || argument[1] > '9' ||
        argument[2] != '\0')
        return false;
    *level = argument[1] - '0';
    return true;
}

}  // namespace

// Reads the arguments in one pass from left to right, then runs the benchmark or writes the
// archive and returns that result. Help, version and an unknown option end the pass at once, so no
// file is touched and later arguments are not looked at.
int main(int argc, char** argv)
{
    if (argc == 1) {
        print_usage();
        return 0;
    }
    // The default when no level is given. Each level option overwrites the one before it, so "-1
    // -5" compresses at 5.
    int level = 2;
    bool benchmark = false;
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    // Up to and including argv[argc], the null entry, which is skipped like
    // every null entry.
    for (int i = 1; i <= argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr)
            continue;
        if (is_word(argument, "-h") || is_word(argument, "--help")) {
            print_usage();
            return 0;
        }
        if (is_word(argument, "-v") || is_word(argument, "--version")) {
            print_version_banner();
            return 0;
        }
        // Every known option has to be tested before the check for a leading '-', which rejects
        // whatever is left. A path that starts with '-' is therefore refused, but can be given as
        // "./-name". The first two other arguments become the input and the output, and a third is
        // reported as unknown.
        if (is_word(argument, "-mem"))
            benchmark = true;
        else if (is_word(argument, "-1") || is_word(argument, "--fastest"))
            level = 1;
        else if (is_word(argument, "-2"))
            level = 2;
        else if (is_stronger_level(argument, &level))
            continue;
        else if (argument[0] == '-')
            return report_unknown_option(argument);
        else if (input_path == nullptr)
            input_path = argument;
        else if (output_path == nullptr)
            output_path = argument;
        else
            return report_unknown_option(argument);
    }
    // Paths are checked only after the pass, because options may stand before, between or after
    // them.
    if (input_path == nullptr)
        return report_missing_path("Error: input file is not specified.\n");
    // Comes before the output check, since the benchmark takes only an input; an output path given
    // with -mem is ignored.
    if (benchmark)
        return run_memory_benchmark(level, input_path,
                                    benchmark_pass_milliseconds);
    if (output_path == nullptr)
        return report_missing_path("Error: output file is not specified.\n");
    return write_archive(level, input_path, output_path);
}
