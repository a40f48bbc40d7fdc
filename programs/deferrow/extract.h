// deferrow's operation: the archive reader and extractor.
#ifndef RAVELIN_PROGRAMS_DEFERROW_EXTRACT_H
#define RAVELIN_PROGRAMS_DEFERROW_EXTRACT_H

#include "programs/deferrow/platform.h"

#include <cstdint>

// What becomes of the stored files.
enum extract_mode {
    mode_files,   // created in the output directory
    mode_stdout,  // their bytes, one file after the other, to standard output
    mode_test,    // read, checked and decoded; nothing is written
    mode_list,    // as mode_test, with one line per file and a total
};

struct extract_options {
    extract_mode mode = mode_files;
    // No progress line and no "Archive:" line; messages (errors only then)
    // to standard error.
    bool quiet = false;
    output_directory directory = current_directory();
    // As in ravelin_reader_options: 0 the default, 1 the calling thread
    // alone; every count prints the same text and writes the same files.
    uint32_t threads = 0;
    // A write past the file size limit ends the run as SIGXFSZ did,
    // removing the file being written (the program was not started with
    // that signal ignored, when such a write is a failed write like any).
    bool file_size_limit_ends_run = false;
};

// Extracts every file stored in archive_path (a null archive_path reads
// standard input) as options say. The archive is read once, front to
// back, so a pipe or a FIFO serves as well as a file. 0 when every stored
// file came out whole, -1 otherwise; prints its own messages.
// Messages go to standard output, unless options.quiet or mode_stdout
// sends them to standard error. A file extracted whole from an archive
// that is a regular file gets the archive's permission bits (less the
// umask) and modification time.
int extract_archive(const char* archive_path, const extract_options& options);

#endif  // RAVELIN_PROGRAMS_DEFERROW_EXTRACT_H
