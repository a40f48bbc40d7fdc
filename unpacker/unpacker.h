// deferrow's operation: the archive reader and extractor.
#ifndef FERROW_UNPACKER_H
#define FERROW_UNPACKER_H

#include <cstdint>

// Extracts every file stored in archive_path into the current working
// directory. The archive is read once, front to back, so a pipe or a FIFO
// serves as well as a file. 0 when every stored file came out whole, -1
// otherwise; prints its own messages. threads: as in
// ravelin_reader_options (0 the default, 1 the calling thread alone); every
// count prints the same text and writes the same files.
int extract_archive(const char* archive_path, uint32_t threads);

#endif  // FERROW_UNPACKER_H
