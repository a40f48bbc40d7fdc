// The deferrow command line: usage text, version banner, or every argument
// handed to the extractor as an archive, one after the other.
#include "archive/archive.h"
#include "codec/codec.h"
#include "unpacker/platform.h"
#include "unpacker/unpacker.h"

#include <cstdio>
#include <cstring>
#include <vector>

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
    std::puts("  -T N  use N threads, 0 for every processor (also --threads=N)");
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

// The thread count of the last -T N or --threads=N (0 when none); false,
// with the error printed, for a bad or missing count. *is_option[i] tells
// which arguments are those options and their counts, not archives.
bool read_thread_options(int argc, char** argv, uint32_t* threads,
                         char* is_option)
{
    for (int i = 1; i < argc; ++i) {
        const char* count = nullptr;
        if (std::strcmp(argv[i], "-T") == 0) {
            is_option[i] = true;
            if (i + 1 == argc) {
                std::puts("Error: option -T needs a thread count");
                return false;
            }
            count = argv[++i];
            is_option[i] = true;
        } else if (is_threads_option(argv[i], &count)) {
            is_option[i] = true;
        } else {
            continue;
        }
        if (!parse_thread_count(count, threads)) {
            std::printf("Error: bad thread count %s (0 to %u)\n", count,
                        most_thread_count);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    ensure_standard_descriptors();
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
    uint32_t threads = 0;
    std::vector<char> is_option(static_cast<size_t>(argc) + 1, 0);
    if (!read_thread_options(argc, argv, &threads, is_option.data()))
        return -1;
    install_interrupt_handlers();
    // Each archive is extracted, whatever became of the ones before it; the
    // status says whether all of them came out whole, so that
    // `deferrow *.frw && rm *.frw` removes only archives that were read.
    int status = 0;
    for (int i = 1; i < argc; ++i)
        if (!is_option[i] && extract_archive(argv[i], threads) != 0)
            status = -1;
    return status;
}
