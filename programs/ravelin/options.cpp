// ravelin's command line: short options that combine (-dc, -9T4), their
// long forms, and the usage text.
#include "programs/common/options.h"
#include "programs/ravelin/jobs.h"
#include "ravelin/archive.h"
#include "ravelin/block.h"
#include "ravelin/version.h"

#include <cstdio>
#include <cstring>

namespace {

// Printed as it stands by fputs, so a percent sign in it needs no doubling. --uncompress and
// --to-stdout are accepted by the table below though the text leaves them out. The limits and
// defaults quoted here (3 seconds, level 2, 0 threads) are copies of those in ravelin_settings and
// change with them by hand.
const char usage_text[] =
    "Usage: ravelin [options] [FILE...]\n"
    "Compress each FILE into FILE.frw, or with -d give it back; with no FILE,\n"
    "or when FILE is -, read standard input and write standard output.\n"
    "\n"
    "  -d, --decompress    decompress FILE.frw into FILE\n"
    "  -z, --compress      compress (the default)\n"
    "  -c, --stdout        write to standard output, keep the files\n"
    "  -o FILE             write to FILE (one input only)\n"
    "  -k, --keep          keep the input files (the default)\n"
    "      --rm            remove each input file after success\n"
    "  -f, --force         overwrite existing outputs; read and write terminals\n"
    "  -r, --recursive     compress (decompress) the files in directories\n"
    "  -t, --test          check archives\n"
    "  -l, --list          list archives: members, sizes, ratio\n"
    "  -1 .. -9            compression level: -1 faster, -2 default, -9 smaller\n"
    "      --fast          the fastest level\n"
    "  -T#, --threads=#    threads, 0 for one a processor (default 0)\n"
    "  -b#                 benchmark levels # to -e# in memory on the files\n"
    "  -e#                 the benchmark's last level\n"
    "  -i#                 seconds a level, each way (default 3)\n"
    "  -q, --quiet         no progress line; twice, nothing but errors\n"
    "  -v, --verbose       a line for each file\n"
    "  -V, --version       show the version\n"
    "  -h, --help          show this text\n"
    "  --                  the words after it are files\n"
    "\n"
    "The archives are ferrow's: deferrow reads them, and ravelin -d reads\n"
    "ferrow's. Exit status: 0 success, 1 a file failed, 2 a usage error.\n";

// format must hold exactly one %s, which word fills; a fixed message goes in as word with the
// format "%s". The return value is exit_usage on every call, so a caller can report and leave in
// one statement.
int usage_error(const char* format, const char* word)
{
    std::fputs("ravelin: ", stderr);
    std::fprintf(stderr, format, word);
    std::fputs("\nTry 'ravelin --help' for more information.\n", stderr);
    return exit_usage;
}

// A level of the benchmark's -e: one digit, 1 to 9.
bool parse_level(const char* text, int* level)
{
    // The order of the tests matters: text[1] is read only once text[0] is known to be a digit. An
    // empty word stops at the first comparison, "0" is below the range, and "12" fails on its
    // second character. *level is written only on success.
    if (text == nullptr || text[0] < '1' || text[0] > '9' || text[1] != '\0')
        return false;
    *level = text[0] - '0';
    return true;
}

// Seconds of -i: 0 to 3600, in decimal digits alone.
bool parse_seconds(const char* text, uint32_t* seconds)
{
    // Without this test an empty word would pass the loop untouched and be read as 0 seconds.
    if (text == nullptr || *text == '\0')
        return false;
    uint32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + static_cast<uint32_t>(*p - '0');
        // Checked after every digit, so n is at most 3600 before the next multiplication and
        // cannot overflow however long the word is. "3601" reaches 360, then 3601, and is refused;
        // "007" gives 7.
        if (n > 3600)
            return false;
    }
    *seconds = n;
    return true;
}

void print_version()
{
    std::printf("ravelin %s\n", ravelin_version_string());
}

// option_level has to stay last: the digits use the ids option_level + 1 to option_level + 9,
// which have no enumerators of their own, and an enumerator added after it would share an id with
// a level. A new option also needs its own case in parse_command_line, or the default branch there
// takes it for a level.
enum ravelin_option {
    option_decompress,
    option_compress,
    option_stdout,
    option_output,
    option_keep,
    option_remove,
    option_force,
    option_recursive,
    option_test,
    option_list,
    option_quiet,
    option_verbose,
    option_version,
    option_help,
    option_fast,
    option_threads,
    option_benchmark,
    option_last_level,
    option_seconds,
    option_level,  // option_level + n: -n
};

// Every letter combines (-dc, -9T4, -b1e3i0); a value letter takes the
// rest of its group (-T4, -ofile) or the next argument (-T 4, -o file).
const option_spec ravelin_options[] = {
    {option_decompress, 'd', "--decompress", value_none, true},
    {option_decompress, '\0', "--uncompress", value_none, true},
    {option_compress, 'z', "--compress", value_none, true},
    {option_stdout, 'c', "--stdout", value_none, true},
    {option_stdout, '\0', "--to-stdout", value_none, true},
    {option_output, 'o', nullptr, value_required, true},
    {option_keep, 'k', "--keep", value_none, true},
    {option_remove, '\0', "--rm", value_none, true},
    {option_force, 'f', "--force", value_none, true},
    {option_recursive, 'r', "--recursive", value_none, true},
    {option_test, 't', "--test", value_none, true},
    {option_list, 'l', "--list", value_none, true},
    {option_quiet, 'q', "--quiet", value_none, true},
    {option_verbose, 'v', "--verbose", value_none, true},
    {option_version, 'V', "--version", value_none, true},
    {option_help, 'h', "--help", value_none, true},
    {option_fast, '\0', "--fast", value_none, true},
    {option_threads, 'T', "--threads", value_required, true},
    {option_benchmark, 'b', nullptr, value_none, true},
    {option_last_level, 'e', nullptr, value_required, true},
    {option_seconds, 'i', nullptr, value_required, true},
    {option_level + 1, '1', nullptr, value_none, true},
    {option_level + 2, '2', nullptr, value_none, true},
    {option_level + 3, '3', nullptr, value_none, true},
    {option_level + 4, '4', nullptr, value_none, true},
    {option_level + 5, '5', nullptr, value_none, true},
    {option_level + 6, '6', nullptr, value_none, true},
    {option_level + 7, '7', nullptr, value_none, true},
    {option_level + 8, '8', nullptr, value_none, true},
    {option_level + 9, '9', nullptr, value_none, true},
};

}  // namespace

// Works in two passes: the loop stores options as they come, the later one winning (-d -t tests,
// --rm -k keeps), and the checks after it settle what depends on the whole line. -h and -V return
// from inside the loop, so a mistake further along the line goes unreported. *settings is filled
// on the way and may be half set when a usage error is returned.
int parse_command_line(int argc, char** argv, ravelin_settings* settings)
{
    option_parser parser = make_option_parser(
        ravelin_options, sizeof ravelin_options / sizeof ravelin_options[0],
        argc, argv);
    parser.double_dash_ends_options = true;
    // These are judged only after the loop: -q and -v count by their totals, and -e may stand
    // before or after -b.
    bool benchmark_end_given = false;
    int quiet = 0, verbose = 0;
    for (parsed_argument parsed = next_argument(&parser);
         parsed.kind != parsed_end; parsed = next_argument(&parser)) {
        // The run takes the word "-" for standard input, so a file really called that is passed on
        // as "./-", which opens the same file without matching.
        if (parsed.kind == parsed_operand) {
            // After "--", "-" is a file of that name.
            settings->files.push_back(
                parsed.after_options_end &&
                        std::strcmp(parsed.text, "-") == 0
                    ? "./-"
                    : parsed.text);
            continue;
        }
        if (parsed.kind == parsed_unknown)
            return usage_error("unknown option %s", parsed.text);
        if (parsed.kind == parsed_missing_value)
            return usage_error("option %s needs a value", parsed.text);
        const char* value = parsed.value;
        switch (parsed.id) {
        case option_decompress: settings->mode = mode_decompress; break;
        case option_compress: settings->mode = mode_compress; break;
        case option_stdout: settings->to_stdout = true; break;
        // An empty word leaves output empty, which the checks below and the run treat as no -o at
        // all.
        case option_output: settings->output = value; break;
        case option_keep: settings->remove_source = false; break;
        case option_remove: settings->remove_source = true; break;
        case option_force: settings->force = true; break;
        case option_recursive: settings->recursive = true; break;
        case option_test: settings->mode = mode_test; break;
        case option_list: settings->mode = mode_list; break;
        case option_quiet: ++quiet; break;
        case option_verbose: ++verbose; break;
        case option_help:
            std::fputs(usage_text, stdout);
            return exit_success;
        case option_version:
            print_version();
            return exit_success;
        case option_fast: settings->level = RAVELIN_LEVEL_FAST; break;
        case option_threads:
            if (!parse_thread_count(value, &settings->threads))
                return usage_error("bad thread count '%s' (0 to 256)", value);
            break;
        // -b takes no value: a digit behind it arrives as a level option of its own. -b1e3i0 gives
        // benchmark mode, level 1, last level 3 and 0 seconds, in four rounds of the loop.
        case option_benchmark:
            settings->mode = mode_benchmark;
            break;
        case option_last_level:
            if (!parse_level(value, &settings->last_level))
                return usage_error("bad level -e%s (-e1 to -e9)", value);
            benchmark_end_given = true;
            break;
        case option_seconds:
            if (!parse_seconds(value, &settings->seconds))
                return usage_error("bad seconds -i%s (-i0 to -i3600)", value);
            break;
        // Only the ids option_level + 1 to + 9 come here. The next character of the same group is
        // looked at before the level is taken: in -9T4 it is T and level 9 stands, in -12 it is a
        // digit and the word is refused.
        default:
            // -12 is no level (zstd's and lz4's would be twelve): refused
            // rather than read as -1 -2.
            if (parser.group != nullptr && *parser.group >= '0' &&
                *parser.group <= '9')
                return usage_error("bad level in %s (-1 to -9)", parsed.text);
            settings->level = parsed.id - option_level;
            break;
        }
    }
    // Quiet beats verbose whatever their order: -qv still gives verbosity_warnings. A second -q
    // drops the warnings as well; a second -v adds nothing.
    if (quiet > 0)
        settings->verbosity = quiet >= 2 ? verbosity_errors
                                         : verbosity_warnings;
    else if (verbose > 0)
        settings->verbosity = verbosity_summary;
    // A level under RAVELIN_MIN_LEVEL makes the table start at 1.
    if (settings->mode == mode_benchmark) {
        // -b# is -b and the level -#: the first level benchmarked (the
        // default level without one).
        settings->first_level =
            settings->level >= RAVELIN_MIN_LEVEL ? settings->level : 1;
        // Keeps last_level from falling below first_level: -b2e4 covers 2 to 4, while -b5 alone
        // and -b5e3 cover level 5 only.
        if (!benchmark_end_given ||
            settings->last_level < settings->first_level)
            settings->last_level = settings->first_level;
        // The other modes read standard input when no file is named; the benchmark refuses
        // instead.
        if (settings->files.empty())
            return usage_error("%s", "-b needs files to benchmark");
    }
    if (!settings->output.empty() && settings->to_stdout)
        return usage_error("%s", "-o and -c both name the output");
    // With -r a single operand may stand for a whole tree, and each of its files would be written
    // to the same name. No operand at all is accepted: standard input then goes to the -o file.
    // Both -o checks hold in every mode, also where nothing is written.
    if (!settings->output.empty() &&
        (settings->files.size() > 1 || settings->recursive))
        return usage_error("%s", "-o takes one input file");
    // Lies outside the exit statuses 0 to 2, so main can tell "go on" from a finished run by its
    // sign.
    return -1;
}
