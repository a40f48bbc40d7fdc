// The deferrow command line: usage text, version banner, or every argument
// handed to the extractor as an archive, one after the other.
#include "lib/archive/chunks.h"
#include "programs/common/standard_descriptors.h"
#include "lib/codec/codec.h"
#include "programs/deferrow/platform.h"
#include "programs/deferrow/extract.h"

#include <cstdio>
#include <cstring>
#include <vector>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

const char program_version[] = "0.1.0";
const char copyright_notice[] = "Copyright (C) 2026 The ferrow developers";

void print_usage()
{
    std::puts("deferrow: uncompress ferrow archive");
    std::puts(copyright_notice);
    std::puts("");
    std::puts("Usage: deferrow archive-file");
    std::puts("");
    std::puts("Options:");
    std::puts("  -c      write the stored files to standard output (--stdout)");
    std::puts("  -t      test: read and check everything, write nothing "
              "(--test)");
    std::puts("  -l      list the stored files and their sizes (--list)");
    std::puts("  -C DIR  extract into the directory DIR (--directory=DIR)");
    std::puts("  -q      quiet: no progress line; errors to standard error");
    std::puts("  -       read the archive from standard input");
    std::puts("  --      every later argument is an archive's name");
    std::puts("  -T N    use N threads, 0 for every processor "
              "(--threads=N)");
    std::puts("");
}

void print_version_banner()
{
    std::puts("deferrow: high-speed file compression tool");
    std::printf("Version %s (using Ravelin %s)\n", program_version,
                codec_version);
    std::puts(copyright_notice);
    std::puts("");
}

// True when any argument is exactly one of the two words.
bool has_option(int argc, char** argv, const char* short_form,
                const char* long_form)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], short_form) == 0 ||
            std::strcmp(argv[i], long_form) == 0)
            return true;
    return false;
}

bool is_word(const char* argument, const char* word)
{
    return std::strcmp(argument, word) == 0;
}

// The parsed command line: the options, and the archives in order (a null
// entry for standard input).
struct command_line {
    extract_options options;
    std::vector<const char*> archives;
    const char* directory = nullptr;  // -C DIR
    bool directory_missing = false;   // -C as the last argument
    const char* bad_threads = nullptr;  // a count of -T or --threads= that is none
    bool threads_missing = false;       // -T as the last argument
};

// One option word, or false for an archive's name. Only these exact
// words are options; any other argument names an archive, as it always
// did (-x, -H and -hv are files).
bool take_option(command_line* line, int argc, char** argv, int* i)
{
    const char* argument = argv[*i];
    const char* count = nullptr;
    extract_options& options = line->options;
    if (is_word(argument, "-q") || is_word(argument, "--quiet"))
        options.quiet = true;
    else if (is_word(argument, "-c") || is_word(argument, "--stdout"))
        options.mode = mode_stdout;
    else if (is_word(argument, "-t") || is_word(argument, "--test"))
        options.mode = mode_test;
    else if (is_word(argument, "-l") || is_word(argument, "--list"))
        options.mode = mode_list;
    else if (is_word(argument, "-C")) {
        if (*i + 1 < argc)
            line->directory = argv[++*i];
        else
            line->directory_missing = true;
    } else if (std::strncmp(argument, "--directory=", 12) == 0)
        line->directory = argument + 12;
    else if (is_word(argument, "-T") || is_threads_option(argument, &count)) {
        if (count == nullptr && *i + 1 < argc)
            count = argv[++*i];
        if (count == nullptr)
            line->threads_missing = true;
        else if (!parse_thread_count(count, &options.threads))
            line->bad_threads = count;
    }
    else if (is_word(argument, "-"))
        line->archives.push_back(nullptr);
    else
        return false;
    return true;
}

command_line parse_command_line(int argc, char** argv)
{
    command_line line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && is_word(argv[i], "--"))
            options_end = true;
        else if (options_end || !take_option(&line, argc, argv, &i))
            line.archives.push_back(argv[i]);
    }
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_descriptors();
    // Help is looked for in a pass of its own, so it wins over a version
    // option wherever either stands.
    if (argc < 2 || has_option(argc, argv, "-h", "--help")) {
        print_usage();
        return 0;
    }
    if (has_option(argc, argv, "-v", "--version")) {
        print_version_banner();
        return 0;
    }
    command_line line = parse_command_line(argc, argv);
    extract_options& options = line.options;
    FILE* messages =
        options.quiet || options.mode == mode_stdout ? stderr : stdout;
    if (line.directory_missing) {
        std::fputs("Error: -C needs a directory.\n", messages);
        return -1;
    }
    if (line.threads_missing) {
        std::fputs("Error: option -T needs a thread count\n", messages);
        return -1;
    }
    if (line.bad_threads != nullptr) {
        std::fprintf(messages, "Error: bad thread count %s (0 to %u)\n",
                     line.bad_threads, most_thread_count);
        return -1;
    }
    if (line.archives.empty()) {
        std::fputs("Error: archive file is not specified.\n", messages);
        return -1;
    }
    if (line.directory != nullptr &&
        !open_output_directory(line.directory, &options.directory)) {
        std::fprintf(messages, "Error: could not open directory %s\n",
                     line.directory);
        return -1;
    }
    install_interrupt_handlers();
    // Each archive is extracted, whatever became of the ones before it; the
    // status says whether all of them came out whole, so that
    // `deferrow *.frw && rm *.frw` removes only archives that were read.
    int status = 0;
    for (const char* archive : line.archives)
        if (extract_archive(archive, options) != 0)
            status = -1;
    return status;
}
