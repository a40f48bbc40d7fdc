// ferrow's operations: the archive writer and the in-memory benchmark.
#ifndef FERROW_PACKER_H
#define FERROW_PACKER_H

#include <cstdint>
#include <cstdio>

// Creates output_path, writes the signature and the chunks of input_path
// compressed at level (1 to 9). 0 when the archive was written completely,
// -1 otherwise; prints its own messages. Refuses an output path that names
// the input file itself before anything is opened, and reports a failed
// write, flush or close of the archive.
int write_archive(int level, const char* input_path, const char* output_path);

// Writes the file entry chunk and the data chunks of input_path to archive,
// which stands just after the signature; never closes archive. A failed
// write to archive ends the call at once with -1 and no message (the
// caller knows the archive's name and reports it); ferror(archive) is then
// set.
int compress_file_to_archive(const char* input_path, int level, FILE* archive);

// Loads input_path into memory and times the codec at level in three passes
// of pass_milliseconds each way (the command line passes 3000).
int run_memory_benchmark(int level, const char* input_path,
                         uint32_t pass_milliseconds);

// The name kept in the file entry chunk: the text after the last backslash
// of path, or the whole path when it holds none. Only the backslash
// separates, and a path ending in one keeps the text from the backslash
// before it up to and including the last one.
const char* stored_name(const char* path);

// The share of space saved, in tenths of a percent (0 to 1000), when
// total_written is less than total_read; -1 when nothing was saved. Above
// 1048575 bytes read both counts are shifted right by 8 first.
int saving_tenths(uint32_t total_read, uint32_t total_written);

// Room the benchmark gives every compression: input_size * 1.05 rounded
// down, and never less than 66 bytes.
uint32_t benchmark_output_capacity(uint32_t input_size);

#endif  // FERROW_PACKER_H
