// ravelin's command line: short options that combine (-dc, -9T4), their
// long forms, and the usage text.
#include "programs/ravelin/jobs.h"
#include "ravelin/archive.h"
#include "ravelin/block.h"
#include "ravelin/version.h"

#include <cstdio>
#include <cstring>

namespace {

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

int usage_error(const char* format, const char* word)
{
    std::fputs("ravelin: ", stderr);
    std::fprintf(stderr, format, word);
    std::fputs("\nTry 'ravelin --help' for more information.\n", stderr);
    return exit_usage;
}

// A decimal count from text: true for one or more digits alone, at most
// limit.
bool parse_count(const char* text, uint32_t limit, uint32_t* value)
{
    if (text == nullptr || *text == '\0')
        return false;
    uint64_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        if (n > limit)
            return false;
    }
    *value = static_cast<uint32_t>(n);
    return true;
}

// The digits at *p, taken and stepped over: false when there are none.
bool take_digits(const char** p, uint32_t limit, uint32_t* value)
{
    const char* start = *p;
    const char* end = start;
    while (*end >= '0' && *end <= '9')
        ++end;
    if (end == start)
        return false;
    std::string digits(start, end);
    *p = end;
    return parse_count(digits.c_str(), limit, value);
}

void print_version()
{
    std::printf("ravelin %s\n", ravelin_version_string());
}

struct long_option {
    const char* word;
    char letter;  // the short option it stands for, or 0
};

const long_option long_options[] = {
    {"--decompress", 'd'}, {"--uncompress", 'd'}, {"--compress", 'z'},
    {"--stdout", 'c'},     {"--to-stdout", 'c'},  {"--keep", 'k'},
    {"--force", 'f'},      {"--recursive", 'r'},  {"--test", 't'},
    {"--list", 'l'},       {"--quiet", 'q'},      {"--verbose", 'v'},
    {"--version", 'V'},    {"--help", 'h'},
};

}  // namespace

int parse_command_line(int argc, char** argv, ravelin_settings* settings)
{
    bool benchmark_end_given = false;
    bool files_only = false;
    int quiet = 0, verbose = 0;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (files_only || word[0] != '-' || word[1] == '\0') {
            settings->files.push_back(word);
            continue;
        }
        if (std::strcmp(word, "--") == 0) {
            files_only = true;
            continue;
        }
        char letters[2] = {0, 0};
        const char* cluster = word + 1;
        if (word[1] == '-') {
            const char* value = nullptr;
            if (std::strcmp(word, "--rm") == 0) {
                settings->remove_source = true;
                continue;
            }
            if (std::strcmp(word, "--fast") == 0) {
                settings->level = RAVELIN_LEVEL_FAST;
                continue;
            }
            if (std::strcmp(word, "--threads") == 0) {
                if (i + 1 >= argc)
                    return usage_error("option %s needs a thread count",
                                       word);
                value = argv[++i];
            } else if (std::strncmp(word, "--threads=", 10) == 0) {
                value = word + 10;
            }
            if (value != nullptr) {
                if (!parse_count(value, RAVELIN_MOST_THREADS,
                                 &settings->threads))
                    return usage_error("bad thread count '%s' (0 to 256)",
                                       value);
                continue;
            }
            for (const long_option& option : long_options)
                if (std::strcmp(word, option.word) == 0)
                    letters[0] = option.letter;
            if (letters[0] == 0)
                return usage_error("unknown option %s", word);
            cluster = letters;
        }
        // A cluster of short options; a letter that takes a value takes
        // the rest of the cluster, or the next word when that is empty.
        for (const char* p = cluster; *p != '\0';) {
            char letter = *p++;
            uint32_t value = 0;
            switch (letter) {
            case 'd': settings->mode = mode_decompress; break;
            case 'z': settings->mode = mode_compress; break;
            case 'c': settings->to_stdout = true; break;
            case 'k': settings->remove_source = false; break;
            case 'f': settings->force = true; break;
            case 'r': settings->recursive = true; break;
            case 't': settings->mode = mode_test; break;
            case 'l': settings->mode = mode_list; break;
            case 'q': ++quiet; break;
            case 'v': ++verbose; break;
            case 'h':
                std::fputs(usage_text, stdout);
                return exit_success;
            case 'V':
                print_version();
                return exit_success;
            case 'o':
                if (*p != '\0') {
                    settings->output = p;
                } else if (i + 1 < argc) {
                    settings->output = argv[++i];
                } else {
                    return usage_error("option -%s needs a file name", "o");
                }
                p = "";
                break;
            case 'T':
                if (*p == '\0') {
                    if (i + 1 >= argc ||
                        !parse_count(argv[i + 1], RAVELIN_MOST_THREADS,
                                     &settings->threads))
                        return usage_error(
                            "option -T needs a thread count (0 to 256)%s",
                            "");
                    ++i;
                } else if (!take_digits(&p, RAVELIN_MOST_THREADS,
                                        &settings->threads)) {
                    return usage_error("bad thread count in %s (0 to 256)",
                                       word);
                }
                break;
            case 'b':
                settings->mode = mode_benchmark;
                if (*p >= '0' && *p <= '9') {
                    if (!take_digits(&p, RAVELIN_MAX_LEVEL, &value) ||
                        value < RAVELIN_MIN_LEVEL)
                        return usage_error("bad level in %s (1 to 9)", word);
                    settings->first_level = static_cast<int>(value);
                } else {
                    settings->first_level = 0;  // the level of -#
                }
                break;
            case 'e':
                if (!take_digits(&p, RAVELIN_MAX_LEVEL, &value) ||
                    value < RAVELIN_MIN_LEVEL)
                    return usage_error("bad level in %s (-e1 to -e9)", word);
                settings->last_level = static_cast<int>(value);
                benchmark_end_given = true;
                break;
            case 'i':
                if (!take_digits(&p, 3600, &value))
                    return usage_error("bad seconds in %s (-i0 to -i3600)",
                                       word);
                settings->seconds = value;
                break;
            default:
                if (letter >= '0' && letter <= '9') {
                    --p;
                    if (!take_digits(&p, RAVELIN_MAX_LEVEL, &value) ||
                        value < RAVELIN_MIN_LEVEL)
                        return usage_error("bad level in %s (-1 to -9)",
                                           word);
                    settings->level = static_cast<int>(value);
                    break;
                }
                letters[0] = letter;
                return usage_error("unknown option -%s", letters);
            }
        }
    }
    if (quiet > 0)
        settings->verbosity = quiet >= 2 ? verbosity_errors
                                         : verbosity_warnings;
    else if (verbose > 0)
        settings->verbosity = verbosity_summary;
    if (settings->mode == mode_benchmark) {
        if (settings->first_level == 0)
            settings->first_level =
                settings->level < RAVELIN_MIN_LEVEL ? 1 : settings->level;
        if (!benchmark_end_given || settings->last_level <
                                        settings->first_level)
            settings->last_level = settings->first_level;
        if (settings->files.empty())
            return usage_error("%s", "-b needs files to benchmark");
    }
    if (!settings->output.empty() && settings->to_stdout)
        return usage_error("%s", "-o and -c both name the output");
    if (!settings->output.empty() &&
        (settings->files.size() > 1 || settings->recursive))
        return usage_error("%s", "-o takes one input file");
    return -1;
}
