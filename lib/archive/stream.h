// The engine's side of sources and sinks: what the writer and the reader
// call to move bytes, whatever a source or sink is made of.
#ifndef RAVELIN_ARCHIVE_STREAM_H
#define RAVELIN_ARCHIVE_STREAM_H

#include "ravelin/archive.h"

#include <cstddef>
#include <cstdint>

namespace ravelin {

// Reads up to capacity bytes: the count read (a short count is not the
// end), 0 at the end of the data, -1 on an error.
int64_t read_source(ravelin_source* source, void* buffer, size_t capacity);

// Passes over up to count bytes without reading them, where the source
// allows it (memory, a regular file): the count passed over, short only at
// the end of the data; -1 when the source can only be read through (a
// pipe, a callback), which leaves it untouched.
int64_t skip_source(ravelin_source* source, uint64_t count);

// A source over a regular file whose blocks can be read at their offsets
// from several threads at once (POSIX pread): its descriptor, its position
// and the file's size now; false for any other source, and on Windows.
bool source_reads_at(ravelin_source* source, int* fd, uint64_t* position,
                     uint64_t* size);

// A descriptor of its own on the file open on fd (one that
// source_reads_at gave), for reads at offsets that go on while the caller
// may close fd: -1 when none can be had. Whether two descriptors are open
// on one file. Closes such a descriptor (accepts -1).
int copy_descriptor(int fd);
bool same_file(int fd, int other);
void close_descriptor(int fd);

// Reads up to capacity bytes at offset of the regular file on fd, read
// after read until capacity or the end of the file, without moving its
// position: the count read, -1 on an error.
int64_t read_file_at(int fd, void* buffer, size_t capacity, uint64_t offset);

// Whether a read may wait for data that have not come yet (a pipe, a
// terminal, a socket, a callback); false for memory and regular files,
// whose reads return at once.
bool source_may_wait(ravelin_source* source);

// Writes all length bytes, offering the rest again after a short write.
// RAVELIN_OK, or why not; a failed write may have taken part of the
// bytes.
ravelin_status write_sink(ravelin_sink* sink, const void* data, size_t length);

// Moves the write position to offset bytes from the sink's start.
// RAVELIN_ERROR_NOT_SEEKABLE when the sink cannot seek, BAD_ARGUMENT for
// a memory sink's offset past what it holds.
ravelin_status seek_sink(ravelin_sink* sink, uint64_t offset);

// Where the sink's next byte goes, as seek_sink counts it: a descriptor's
// position, a memory sink's; 0 for callbacks with a seek, whose offsets
// count from the first byte written. -1 when the sink cannot seek, or
// cannot write where it seeks to (a descriptor opened for appending).
int64_t tell_sink(const ravelin_sink* sink);

}  // namespace ravelin

#endif  // RAVELIN_ARCHIVE_STREAM_H
