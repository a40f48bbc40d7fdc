#include "programs/common/banner.h"

#include <ravelin/version.h>

#include <cstdio>

const char copyright_notice[] = "Copyright (C) 2026 The ferrow developers";

void print_version_banner(const char* title, const char* version)
{
    std::puts(title);
    // The library actually linked, which with a shared library may be
    // newer than the headers the program was built with.
    std::printf("Version %s (using Ravelin %s)\n", version,
                ravelin_version_string());
    std::puts(copyright_notice);
    std::puts("");
}
