// Archive format shared by ferrow and deferrow: the signature, the 16-byte
// chunk header, the per-chunk Adler-32 checksum and the progress line that
// both programs draw.
//
// An archive is the 8-byte signature followed by chunks back to back up to
// the end of the file. Every chunk is a 16-byte header and payload_size
// bytes of payload. All multi-byte fields are little-endian, whatever the
// host's byte order (load_le16 and the others, lib/common/bits.h).
#ifndef RAVELIN_ARCHIVE_CHUNKS_H
#define RAVELIN_ARCHIVE_CHUNKS_H

#include <cstdint>
#include <cstdio>

#include "lib/archive/format.h"
#include "lib/common/bits.h"

namespace ravelin {

extern const uint8_t archive_signature[signature_size];

struct chunk_header {
    uint32_t chunk_id;          // 16 bits in the archive
    uint32_t chunk_options;     // 16 bits in the archive
    uint32_t payload_size;
    uint32_t payload_checksum;  // Adler-32 of the payload, started from 1
    uint32_t chunk_extra;       // a data chunk's uncompressed size
};

// True only when the file's first 8 bytes are the signature. The position
// is at offset 0 afterwards in every case.
bool has_archive_signature(FILE* file);

// Encodes a header (of chunk_id and chunk_options the low 16 bits).
void encode_chunk_header(const chunk_header& header,
                         uint8_t out[chunk_header_size]);
chunk_header decode_chunk_header(const uint8_t in[chunk_header_size]);

// Continues an Adler-32 checksum over length bytes; a length of 0 or less
// returns the checksum unchanged. Start from 1 for a fresh checksum.
uint32_t adler32_accumulate(uint32_t checksum, const void* data,
                            int32_t length);

// The progress line's name field: the name padded to 16 columns, or its
// first 13 characters, ".." and a space when it has 16 or more; then '['.
constexpr int name_field_size = 17;
constexpr int progress_marks_total = 50;  // columns of the bar
void format_name_field(const char* name, char field[name_field_size + 1]);

// Starts the progress line on out: the name field, 50 dots and "]\r",
// then the name field again so that the cursor stands on the first dot.
// Flushed after each piece, so that the bar shows as it moves.
void start_progress_line(FILE* out, const char* name);

// Marks (0 to 50 for done <= total) that stand for done of total bytes:
// 2 percent a mark in unsigned 32-bit arithmetic, both operands shifted
// right by 8 when total exceeds 16777215. A total of 0 gives 0 marks.
uint32_t progress_target(uint32_t done, uint32_t total);

// Reserves length bytes of disk for the new, empty regular file open on fd
// at its start (the archive being written, a file being extracted), so
// that the writes that
// follow do not allocate as they go: on this machine that halves the time
// of writing a large file into the page cache. The file grows to length at
// once, unless keep_size (for a file that others may look at while it is
// written: its size is then always what was written). Does nothing where
// it cannot (no regular file, no room, no such call, a file size limit
// below length, a file that is not new and empty): a failure to reserve is
// never an error. True when the space was reserved.
bool reserve_file_space(int fd, uint64_t length, bool keep_size);
// Cuts the file on fd whose space was reserved to length, the end of what
// was written, so that no reserved length stays behind; every write to it
// must have reached the descriptor.
void release_file_space(int fd, uint64_t length);

// The largest archive of a file of file_size bytes: the signature, an
// entry with the longest name, and every block at its largest.
uint64_t largest_archive_size(uint64_t file_size);

// The thread count of "-T N" or "--threads=N" in both programs: 0 (as
// many as the processors the process may run on) to most_thread_count, in
// decimal digits alone; false for anything else.
constexpr uint32_t most_thread_count = 256;
bool parse_thread_count(const char* text, uint32_t* threads);

// The count of "--threads=N" when argument is that option: true with
// *value pointing at N (which may be bad), false for any other argument.
bool is_threads_option(const char* argument, const char** value);

}  // namespace ravelin

#endif  // RAVELIN_ARCHIVE_CHUNKS_H
