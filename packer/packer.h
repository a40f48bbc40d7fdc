// ferrow's operations: the archive writer and the in-memory benchmark.
#ifndef FERROW_PACKER_H
#define FERROW_PACKER_H

#include <cstdint>
#include <cstdio>

// Writes the archive of input_path, compressed at level (1 or 2), to
// output_path. 0 when the archive was written completely, -1 otherwise;
// prints its own messages. The input is checked completely before the
// output is touched, and the archive is written to a temporary file that
// replaces the output only once it is complete, so a refused, failed or
// interrupted run leaves an earlier output as it was. threads: as in
// ravelin_writer_options (0 the default, 1 the calling thread alone); every
// count writes the same archive and prints the same text.
int write_archive(int level, const char* input_path, const char* output_path,
                  uint32_t threads);

// How compress_file_to_archive ended.
enum pack_status {
    pack_done,
    // The input gave more or fewer bytes than its measured size, or a
    // read failed.
    pack_read_failed,
    // A write to the archive failed; ferror(archive) is set.
    pack_write_failed,
};

// Writes the whole archive of input (file_size bytes, stored as name) to
// archive: the signature, the file entry chunk and a data chunk for every
// block, drawing the progress line, which ends with the saving on success.
// Prints no message and closes neither stream. threads as for
// write_archive.
pack_status compress_file_to_archive(FILE* input, uint32_t file_size,
                                     const char* name, int level,
                                     FILE* archive, uint32_t threads);

// True when deferrow can create a file under the stored name name.
bool stored_name_extracts(const char* name);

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
