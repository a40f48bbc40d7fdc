// ferrow's operations: the archive writer and the in-memory benchmark.
#ifndef RAVELIN_PROGRAMS_FERROW_PACK_H
#define RAVELIN_PROGRAMS_FERROW_PACK_H

#include "programs/common/console.h"

#include <cstdint>
#include <cstdio>

// Where ferrow's text goes: messages to standard output, as scripts read
// them there, unless -q or -c sends them to standard error; the progress
// line goes with them unless -q (quiet) leaves it out.
extern program_console console;

// A message for console.messages. Quiet, a leading line break (which
// would end a progress line) is left out.
RAVELIN_PROGRAMS_PRINTF(1, 2)
void say(const char* format, ...);

// What to pack: an input path or standard input, an output path or
// standard output, and the stored name when it is not the input's.
struct pack_request {
    int level = 2;
    const char* input_path = nullptr;   // nullptr: standard input
    const char* output_path = nullptr;  // nullptr: standard output
    const char* name = nullptr;  // nullptr: stored_name of the input path,
                                 // or "stdin" for standard input
    // As in ravelin_writer_options: 0 the default, 1 the calling thread
    // alone; every count writes the same archive and prints the same text.
    uint32_t threads = 0;
};

// The archive of request. Standard input is measured when it is a regular
// file, else streamed: its file entry is patched once its size is known,
// so the archive must go where it can seek. The archive gets the input's
// permission bits and modification time once it is complete (not on
// standard output, and not from standard input).
int write_archive(const pack_request& request);

// How compress_input_to_archive ended.
enum pack_status {
    pack_done,
    // The input gave more or fewer bytes than its measured size, or a
    // read failed.
    pack_read_failed,
    // A write to the archive failed; ferror(archive) is set.
    pack_write_failed,
    // A streamed input reached 2 GiB.
    pack_too_large,
};

// The archive's input: a file of a measured size, or standard input of a
// size found as it is read (size_unknown).
struct pack_input {
    FILE* file;
    uint32_t file_size;
    bool size_unknown;
};

// Writes the whole archive of input (stored as name) to archive: the
// signature, the file entry chunk and a data chunk for every block,
// drawing the progress line, which ends with the saving on success.
// Prints no message and closes neither stream. threads as in
// pack_request. With size_unknown the archive stream must seek, and the
// archive starts where it stands. own_archive: the archive stream is a
// file this run created (its temporary), whose disk may be reserved up
// front and cut back; never a descriptor the program was given, which may
// append (>>) or be shared.
pack_status compress_input_to_archive(const pack_input& input,
                                      const char* name, int level,
                                      FILE* archive, uint32_t threads = 0,
                                      bool own_archive = false);

// Loads input_path into memory and times the codec at level in three passes
// of pass_milliseconds each way (the command line passes 3000).
int run_memory_benchmark(int level, const char* input_path,
                         uint32_t pass_milliseconds);

// The share of space saved, in tenths of a percent (0 to 1000), when
// total_written is less than total_read; -1 when nothing was saved. Above
// 1048575 bytes read both counts are shifted right by 8 first.
int saving_tenths(uint32_t total_read, uint32_t total_written);

// Room the benchmark gives every compression: input_size * 1.05 rounded
// down, and never less than 66 bytes.
uint32_t benchmark_output_capacity(uint32_t input_size);

#endif  // RAVELIN_PROGRAMS_FERROW_PACK_H
