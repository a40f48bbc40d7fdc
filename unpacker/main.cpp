// The deferrow command line: usage text, version banner, or every argument
// handed to the extractor as an archive, one after the other.
#include "codec/codec.h"
#include "unpacker/platform.h"
#include "unpacker/unpacker.h"

#include <cstdio>
#include <cstring>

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
    install_interrupt_handlers();
    // Each archive is extracted, whatever became of the ones before it; the
    // status says whether all of them came out whole, so that
    // `deferrow *.frw && rm *.frw` removes only archives that were read.
    int status = 0;
    for (int i = 1; i < argc; ++i)
        if (extract_archive(argv[i]) != 0)
            status = -1;
    return status;
}
