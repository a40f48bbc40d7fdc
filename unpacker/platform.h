// The calls of deferrow that differ between Windows and POSIX systems.
#ifndef FERROW_UNPACKER_PLATFORM_H
#define FERROW_UNPACKER_PLATFORM_H

#include <cstdio>

// Creates name as a new, empty file open for binary writing. An existing
// name of any kind (a dangling link included) is refused, never opened:
// nullptr with *already_exists true. Any other failure gives nullptr with
// *already_exists false.
FILE* create_new_file(const char* name, bool* already_exists);

// Whether c ends a directory or drive part of a stored name: '/' and '\\'
// everywhere, and on Windows also ':', which would otherwise name a path
// relative to another drive ("D:x") or a file's data stream ("a:b").
bool is_name_separator(char c);

#endif  // FERROW_UNPACKER_PLATFORM_H
