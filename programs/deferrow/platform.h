// The calls of deferrow that differ between Windows and POSIX systems.
#ifndef RAVELIN_PROGRAMS_DEFERROW_PLATFORM_H
#define RAVELIN_PROGRAMS_DEFERROW_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

// Where extracted files are created: the current directory, or one given
// with -C, opened once (POSIX: a descriptor that every file is created
// relative to, so that no path is joined and a directory renamed meanwhile
// is still the one written to; Windows: the path, joined to each name).
struct output_directory {
    int fd;            // AT_FDCWD for the current directory
    std::string path;  // Windows: "" or the path ending in a separator
};
output_directory current_directory();
// Opens path as the directory to extract into; false when it is none.
bool open_output_directory(const char* path, output_directory* directory);

// Puts standard output in binary mode (a no-op on POSIX).
void use_binary_output();

// Creates name as a new, empty file open for binary writing. An existing
// name of any kind (a dangling link included) is refused, never opened:
// nullptr with *already_exists true. Any other failure gives nullptr with
// *already_exists false; on Windows a DOS device name (NUL, CON, PRN, AUX,
// COM1 to COM9, LPT1 to LPT9, with any extension, in any letter case) is
// such a failure. Until release_new_file, an interrupting signal removes
// the file again, as long as the name still leads to it.
FILE* create_new_file(const output_directory& directory, const char* name,
                      bool* already_exists);

// Ends the guard of the last created file: called before that file is
// closed, whether whole or kept as damaged.
void release_new_file();

// Opens the archive at path for reading, in binary mode: its descriptor,
// or -1. 64-bit offsets on every platform, so an archive of 2 GiB or more
// reads whole.
int open_archive(const char* path);
void close_archive(int fd);
// Standard input as the archive (deferrow -), in binary mode: descriptor 0,
// or -1 when it is a terminal, whose typed bytes are no archive.
int standard_input_archive();

#endif  // RAVELIN_PROGRAMS_DEFERROW_PLATFORM_H
