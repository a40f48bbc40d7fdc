// The deferrow command line: usage text, version banner, or every argument
// handed to the extractor as an archive, one after the other.
#include "programs/common/banner.h"
#include "programs/common/interrupt_guard.h"
#include "programs/common/options.h"
#include "programs/common/standard_descriptors.h"
#include "programs/deferrow/extract.h"
#include "programs/deferrow/platform.h"

#include <ravelin/archive.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char program_version[] = "0.1.0";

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

enum deferrow_option {
    option_quiet,
    option_stdout,
    option_test,
    option_list,
    option_directory,
    option_threads,
};

// These options, their letters also in groups (-tq, -lq) and with their
// values attached or apart (-T4, -T 4, -Cdir, --threads 4, --directory
// DIR, --threads=4); any other argument names an archive, as it always
// did (-x, -H, -hv are files: a group with a letter that is no option
// here is a name). -h and -v are looked for before the parse, as whole
// words.
const option_spec deferrow_options[] = {
    {option_quiet, 'q', "--quiet", value_none, true},
    {option_stdout, 'c', "--stdout", value_none, true},
    {option_test, 't', "--test", value_none, true},
    {option_list, 'l', "--list", value_none, true},
    {option_directory, 'C', "--directory", value_required, true},
    {option_threads, 'T', "--threads", value_required, true},
};

void take_option(command_line* line, const parsed_argument& parsed)
{
    extract_options& options = line->options;
    switch (parsed.id) {
    case option_quiet:
        options.quiet = true;
        break;
    case option_stdout:
        options.mode = mode_stdout;
        break;
    case option_test:
        options.mode = mode_test;
        break;
    case option_list:
        options.mode = mode_list;
        break;
    case option_directory:
        line->directory = parsed.value;
        break;
    case option_threads:
        if (!parse_thread_count(parsed.value, &options.threads))
            line->bad_threads = parsed.value;
        break;
    }
}

command_line parse_command_line(int argc, char** argv)
{
    command_line line;
    option_parser parser = make_option_parser(
        deferrow_options, sizeof deferrow_options / sizeof deferrow_options[0],
        argc, argv);
    parser.unknown_is_operand = true;
    parser.double_dash_ends_options = true;
    parser.letter_groups = true;
    parser.attached_values = true;
    for (parsed_argument parsed = next_argument(&parser);
         parsed.kind != parsed_end; parsed = next_argument(&parser)) {
        if (parsed.kind == parsed_option)
            take_option(&line, parsed);
        else if (parsed.kind == parsed_missing_value &&
                 parsed.id == option_directory)
            line.directory_missing = true;
        else if (parsed.kind == parsed_missing_value)
            line.threads_missing = true;
        else if (std::strcmp(parsed.text, "-") == 0 &&
                 !parsed.after_options_end)
            line.archives.push_back(nullptr);  // standard input
        else
            line.archives.push_back(parsed.text);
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
        print_version_banner("deferrow: high-speed file compression tool",
                             program_version);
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
                     line.bad_threads, RAVELIN_MOST_THREADS);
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
    // Standard output closed at the start is the null device now: the
    // bytes or the listing sent there would be lost.
    if ((options.mode == mode_stdout || options.mode == mode_list) &&
        standard_descriptor_was_closed(1)) {
        std::fputs("Error: standard output is closed.\n", stderr);
        return -1;
    }
    // For the whole run: SIGPIPE (standard output closed) ends it with -1
    // as any interrupting signal does, whether a file is being written or
    // not.
    // A write past the file size limit fails and is reported, and ends the
    // run as SIGXFSZ did, with the same cleanup.
    options.file_size_limit_ends_run = fail_own_writes(true, false);
    install_interrupt_handlers(false);
    // Each archive is extracted, whatever became of the ones before it; the
    // status says whether all of them came out whole, so that
    // `deferrow *.frw && rm *.frw` removes only archives that were read.
    int status = 0;
    for (const char* archive : line.archives)
        if (extract_archive(archive, options) != 0)
            status = -1;
    return status;
}
