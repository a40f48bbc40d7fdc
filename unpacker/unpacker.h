// deferrow's operation: the archive reader and extractor.
#ifndef FERROW_UNPACKER_H
#define FERROW_UNPACKER_H

// Extracts every file stored in archive_path into the current working
// directory. The archive is read once, front to back, so a pipe or a FIFO
// serves as well as a file. 0 when every stored file came out whole, -1
// otherwise; prints its own messages.
int extract_archive(const char* archive_path);

#endif  // FERROW_UNPACKER_H
