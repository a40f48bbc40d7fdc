// The calls of ferrow that differ between Windows and POSIX systems, each
// with the same behaviour on both.
#ifndef FERROW_PACKER_PLATFORM_H
#define FERROW_PACKER_PLATFORM_H

#include <cstdint>
#include <cstdio>

// True when the open stream is a directory (which some C libraries open
// for reading but never read).
bool is_directory_stream(FILE* file);

// Seeks with a 64-bit offset; false when the stream cannot seek.
bool seek_to(FILE* file, int64_t offset, int origin);

// The position as a 64-bit count, or -1 when it cannot be taken.
int64_t tell_position(FILE* file);

// True when both paths exist and name one file, however they are spelled
// (hard links and symbolic links included).
bool names_same_file(const char* first_path, const char* second_path);

// Milliseconds of a steady clock as a wrapping 32-bit count; differences
// are taken modulo 2^32.
uint32_t read_tick_count();

// Raises the process to high scheduling priority; a refusal (no privilege)
// is ignored.
void raise_priority();

#endif  // FERROW_PACKER_PLATFORM_H
