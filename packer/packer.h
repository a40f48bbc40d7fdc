// ferrow's operations: the archive writer and the in-memory benchmark.
#ifndef FERROW_PACKER_H
#define FERROW_PACKER_H

#include <cstdint>
#include <cstdio>

// Creates output_path, writes the signature and the chunks of input_path
// compressed at level (1 or 2). 0 when the archive was written completely,
// -1 otherwise; prints its own messages.
int write_archive(int level, const char* input_path, const char* output_path);

// Writes the file entry chunk and the data chunks of input_path to archive,
// which stands just after the signature; never closes archive.
int compress_file_to_archive(const char* input_path, int level, FILE* archive);

// Loads input_path into memory and times the codec at level in three passes
// of pass_milliseconds each way (the command line passes 3000).
int run_memory_benchmark(int level, const char* input_path,
                         uint32_t pass_milliseconds);

#endif  // FERROW_PACKER_H
