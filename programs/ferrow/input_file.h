// Opening and measuring the input file, shared by the archive writer and
// the benchmark.
#ifndef RAVELIN_INPUT_FILE_H
#define RAVELIN_INPUT_FILE_H

#include <cstdint>
#include <cstdio>

// The 32-bit byte counters hold sizes below 2 GiB only.
constexpr int64_t largest_input_size = 0x7FFFFFFF;

// Opens path for binary reading. When that fails, or path names a
// directory or anything else that is not a regular file, prints why and
// returns nullptr.
FILE* open_input(const char* path);

// The input's size with 64-bit positions, or -1 when the stream cannot
// seek; the position is back at the start afterwards.
int64_t measure_input(FILE* input);

#endif  // RAVELIN_INPUT_FILE_H
