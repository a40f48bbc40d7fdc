// The programs' usage and version texts share their first lines: a
// title, the copyright notice, and in the banner the version of the
// program and of the library it runs on.
#ifndef RAVELIN_PROGRAMS_BANNER_H
#define RAVELIN_PROGRAMS_BANNER_H

extern const char copyright_notice[];

// To standard output: the title, "Version <version> (using Ravelin
// <library version>)", the copyright notice and an empty line.
void print_version_banner(const char* title, const char* version);

#endif  // RAVELIN_PROGRAMS_BANNER_H
