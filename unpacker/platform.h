// The call of deferrow that differs between Windows and POSIX systems.
#ifndef FERROW_UNPACKER_PLATFORM_H
#define FERROW_UNPACKER_PLATFORM_H

#include <cstdio>

// Creates name as a new, empty file open for binary writing. An existing
// name of any kind (a dangling link included) is refused, never opened:
// nullptr with *already_exists true. Any other failure gives nullptr with
// *already_exists false.
FILE* create_new_file(const char* name, bool* already_exists);

#endif  // FERROW_UNPACKER_PLATFORM_H
