// What both programs do to the files around an archive that the library
// leaves to its callers: telling an archive by its first bytes, and
// reserving the disk of a file about to be written.
#ifndef RAVELIN_PROGRAMS_ARCHIVE_FILES_H
#define RAVELIN_PROGRAMS_ARCHIVE_FILES_H

#include <cstdint>
#include <cstdio>

// True only when the file's first 8 bytes are the signature. The position
// is at offset 0 afterwards in every case.
bool has_archive_signature(FILE* file);

// Reserves length bytes of disk for the new, empty regular file open on fd
// at its start (the archive being written, a file being extracted), so
// that the writes that follow do not allocate as they go: on this machine
// that halves the time of writing a large file into the page cache. The
// file grows to length at once, unless keep_size (for a file that others
// may look at while it is written: its size is then always what was
// written). Does nothing where it cannot (no regular file, no room, no
// such call, a file size limit below length, a file that is not new and
// empty): a failure to reserve is never an error. True when the space was
// reserved.
bool reserve_file_space(int fd, uint64_t length, bool keep_size);
// Reserves bytes from to to of the file on fd, whose first from bytes were
// reserved, without changing its size: the next step of a file reserved a
// step at a time. True when the space was reserved.
bool reserve_more_file_space(int fd, uint64_t from, uint64_t to);
// Cuts the file on fd whose space was reserved to length, the end of what
// was written, so that no reserved length stays behind; every write to it
// must have reached the descriptor.
void release_file_space(int fd, uint64_t length);

#endif  // RAVELIN_PROGRAMS_ARCHIVE_FILES_H
