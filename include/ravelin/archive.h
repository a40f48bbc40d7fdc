/*
 * Ravelin archives: write one file into an archive on any sink, and walk an
 * archive front to back from any source, one event at a time.
 *
 * An archive is an 8-byte signature followed by chunks: a file entry chunk
 * (the file's name and size) and one data chunk for every block of up to
 * 65536 bytes of the file, each payload under its own Adler-32 checksum.
 * Archives joined end to end (cat a.frw b.frw) read as one archive of
 * several members.
 *
 * The library prints nothing, creates no file and keeps no global state;
 * it starts threads only for a writer or reader whose options ask for more
 * than one (and for the default, 0), and ends them when it is released.
 * Each object (source, sink, writer, reader) belongs to
 * one thread at a time; separate objects may be used from several threads
 * at once. No C++ exception leaves any function.
 *
 * Writing:
 *
 *     ravelin_sink* sink;
 *     ravelin_sink_to_fd(fd, &sink);
 *     ravelin_writer_options options;
 *     ravelin_writer_options_init(&options);
 *     options.name = "book.txt";
 *     options.name_length = 8;
 *     options.file_size = size;
 *     ravelin_writer* writer;
 *     ravelin_writer_create(&options, sink, &writer);
 *     ravelin_writer_start(writer);
 *     while ((n = read(in, buffer, sizeof buffer)) > 0)
 *         ravelin_writer_write(writer, buffer, n);
 *     ravelin_writer_finish(writer);
 *     ravelin_writer_free(writer);
 *     ravelin_sink_free(sink);
 *
 *   (every call returns a ravelin_status; stop at the first that is not
 *   RAVELIN_OK).
 *
 * Reading:
 *
 *     ravelin_reader* reader;
 *     ravelin_reader_create(NULL, source, &reader);
 *     ravelin_event event;
 *     while ((status = ravelin_reader_next(reader, &event)) ==
 *            RAVELIN_OK) {
 *         switch (event.kind) { ... }
 *     }
 *     if (status != RAVELIN_END || event.status != RAVELIN_END)
 *         ... the archive is damaged, cut, no archive, or unreadable
 *
 *   (the END event's status is RAVELIN_END only when every file came out
 *   whole; else it is the first damage's status).
 */
#ifndef RAVELIN_ARCHIVE_API_H
#define RAVELIN_ARCHIVE_API_H

#include <stddef.h>
#include <stdint.h>

#include "ravelin/export.h"
#include "ravelin/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * The format's fixed numbers.
 */

/* Every archive, and every member of archives joined end to end, opens
 * with these 8 bytes. */
#define RAVELIN_SIGNATURE "\x89" "FRW\r\n\x1a\n"
#define RAVELIN_SIGNATURE_SIZE 8

/* Every data chunk holds one block of 1 to RAVELIN_BLOCK_SIZE bytes of the
 * file; a writer cuts a file into blocks of exactly that size but the last. */
#define RAVELIN_BLOCK_SIZE 65536

/* The longest stored name, its zero byte not counted: a file entry payload
 * holds at most 65535 bytes, 10 of them fixed fields and one the zero. */
#define RAVELIN_LONGEST_STORED_NAME 65524

/* The largest file one archive member holds: file_size is a 32-bit field. */
#define RAVELIN_LARGEST_FILE_SIZE 4294967295u

/* Every chunk opens with a header of this many bytes: its kind, its
 * options, its payload's size and checksum and a field of the kind's own. */
#define RAVELIN_CHUNK_HEADER_SIZE 16

/* The chunk kinds a reader knows (any other kind is skipped) and the two
 * methods of a data chunk. */
#define RAVELIN_CHUNK_FILE_ENTRY 1
#define RAVELIN_CHUNK_DATA 17
#define RAVELIN_METHOD_STORED 0
#define RAVELIN_METHOD_COMPRESSED 1

/* The most threads a writer or a reader takes (0 asks for one a processor
 * the process may run on, at most this many). */
#define RAVELIN_MOST_THREADS 256

/* The largest archive of a file of file_size bytes: the signature, a file
 * entry with the longest name and every block at its largest. Room enough
 * for any archive a writer makes of such a file, at any level. */
RAVELIN_API uint64_t ravelin_archive_bound(uint64_t file_size);

/* The name ferrow stores for an input path: the part after the last
 * backslash before the path's final character (slashes are kept, so a
 * relative path's directories are stored), the whole path when it has no
 * such backslash. Returns a pointer into path; an empty path gives path. */
RAVELIN_API const char* ravelin_stored_name(const char* path);

/* The last component of a stored name, the part after its last slash or
 * backslash (on Windows also a colon): the name a file is extracted under,
 * so that every file lands in the target directory. A pointer into name. */
RAVELIN_API const char* ravelin_extracted_name(const char* name);

/* 1 when a file can be extracted under the stored name: its last
 * component is neither empty, nor "." nor ".."; 0 otherwise. */
RAVELIN_API int ravelin_name_extracts(const char* name);

/* Every function that can fail returns a ravelin_status (ravelin/status.h):
 * RAVELIN_OK, RAVELIN_END for a walk that is over, or a negative code for
 * each failure and each kind of damage. */

/* ------------------------------------------------------------------------
 * Sources and sinks.
 *
 * A source is read front to back and never sought. A sink is written front
 * to back; only a writer with size_unknown seeks back into it, to patch the
 * file entry once the size of a streamed input is known.
 * Neither closes the file descriptor or frees the caller's memory or
 * context that it was made from.
 */
typedef struct ravelin_source ravelin_source;
typedef struct ravelin_sink ravelin_sink;

/* Reads up to capacity bytes into buffer: the count read, 0 at the end of
 * the data, or a negative value on an error. A short count is not the end. */
typedef int64_t (*ravelin_read_function)(void* context, void* buffer,
                                         size_t capacity);
/* Writes up to length bytes: the count written (at least 1 for a length of
 * 1 or more; the rest is offered again), or a negative value on an error. */
typedef int64_t (*ravelin_write_function)(void* context, const void* data,
                                          size_t length);
/* Moves the write position to offset bytes from the start of the sink: 0,
 * or a negative value when it cannot. */
typedef int (*ravelin_seek_function)(void* context, uint64_t offset);

/* A source reading the open descriptor fd from where it stands; pipes,
 * terminals and sockets serve. A read interrupted by a signal is retried. */
RAVELIN_API ravelin_status ravelin_source_from_fd(int fd,
                                                  ravelin_source** source);
/* A source reading size bytes at data, which must stay valid and unchanged
 * while the source lives. */
RAVELIN_API ravelin_status ravelin_source_from_memory(const void* data,
                                                      size_t size,
                                                      ravelin_source** source);
RAVELIN_API ravelin_status ravelin_source_from_callbacks(
    ravelin_read_function read, void* context, ravelin_source** source);
/* Accepts NULL. */
RAVELIN_API void ravelin_source_free(ravelin_source* source);

/* A sink writing to the open descriptor fd from where it stands; it can
 * seek when fd can. A write interrupted by a signal is retried. */
RAVELIN_API ravelin_status ravelin_sink_to_fd(int fd, ravelin_sink** sink);
/* A sink into the caller's buffer of capacity bytes; a write past its end
 * fails with RAVELIN_ERROR_OUTPUT_TOO_SMALL and writes nothing of that piece. */
RAVELIN_API ravelin_status ravelin_sink_to_buffer(void* buffer,
                                                  size_t capacity,
                                                  ravelin_sink** sink);
/* A sink into memory that it obtains and grows itself; see
 * ravelin_sink_data. */
RAVELIN_API ravelin_status ravelin_sink_to_memory(ravelin_sink** sink);
/* seek may be NULL: the sink then cannot seek. */
RAVELIN_API ravelin_status ravelin_sink_to_callbacks(
    ravelin_write_function write, ravelin_seek_function seek, void* context,
    ravelin_sink** sink);
/* The bytes a memory or buffer sink holds, valid until the next write to
 * it or its release: *data (NULL for a sink of another kind) and *size, the
 * end of what was written. */
RAVELIN_API void ravelin_sink_data(const ravelin_sink* sink,
                                   const void** data, size_t* size);
/* Accepts NULL. */
RAVELIN_API void ravelin_sink_free(ravelin_sink* sink);

/* ------------------------------------------------------------------------
 * The writer: one input file into one archive.
 *
 * ravelin_writer_start writes the signature and the file entry;
 * ravelin_writer_write takes the file's bytes in pieces of any length and
 * cuts them into blocks of 65536 bytes; every block of 32 bytes or more is
 * compressed at the chosen level (also when that is not shorter), a shorter
 * one (only a file's last) is stored; ravelin_writer_finish writes the last
 * block and hands everything to the sink. The bytes are exactly those the
 * ferrow program writes.
 *
 * The chunks are gathered and given to the sink in writes of at least
 * 65536 bytes (the last one may be shorter): the first at 64 KiB, every
 * later one at 1 MiB; a failed write ends the writer: every later call
 * returns RAVELIN_ERROR_OUT_OF_TURN.
 *
 * With threads of 2 or more, blocks are compressed on that many worker
 * threads, up to 8 a thread in flight, and gathered in order by the
 * calling thread: the sink gets exactly the writes of one thread, byte for
 * byte, and a failed write is the same write, with nothing written after
 * it. Only the call that reports it may come later: a block given to
 * ravelin_writer_write is gathered during a later call (write, settle or
 * finish). ravelin_writer_progress tells how far the gathering is.
 */
typedef struct ravelin_writer ravelin_writer;

typedef struct ravelin_writer_options {
    int32_t level;           /* any level that ravelin_compress takes:
                                RAVELIN_LEVEL_FAST, 1 (faster), 2 (the
                                default) or 3 to 9 (stronger, slower) */
    const char* name;        /* the stored name: name_length bytes, no zero
                                byte among them; 1 to 65524 bytes */
    size_t name_length;
    uint64_t file_size;      /* the input's size, known up front; at most
                                4294967295 */
    uint32_t threads;        /* 1: all work on the calling thread, no
                                other thread; 2 or more: blocks compressed
                                on that many workers; 0: as many as the
                                processors the process may run on. Every
                                count writes the same bytes. At most
                                RAVELIN_MOST_THREADS. */
    int32_t size_unknown;    /* nonzero: file_size is ignored and the size
                                is what the input turns out to be. The file
                                entry goes out with size 0 and
                                ravelin_writer_finish seeks back to write the
                                size and checksum into it, then returns to
                                the end: the sink must seek, and offsets
                                count from where it stood at
                                ravelin_writer_start (a descriptor's
                                position then; for callbacks, the first
                                byte written). */
} ravelin_writer_options;

/* Level 2, no name, file_size 0, threads 0, size known. Fields are only ever added at
 * the end; start from this so that new ones take their defaults. */
RAVELIN_API void ravelin_writer_options_init(ravelin_writer_options* options);

/* Checks the options, copies the name and obtains the writer's buffers
 * (about 1.2 MiB, and 130 KiB for every block in flight) and threads
 * (when they cannot be had, the calling thread does the work, with the
 * same bytes); writes nothing yet. The sink must outlive the writer.
 * RAVELIN_ERROR_NOT_SEEKABLE for size_unknown on a sink that cannot seek;
 * RAVELIN_ERROR_BAD_ARGUMENT for threads above RAVELIN_MOST_THREADS. */
RAVELIN_API ravelin_status ravelin_writer_create(
    const ravelin_writer_options* options, ravelin_sink* sink,
    ravelin_writer** writer);
/* The signature and the file entry chunk. */
RAVELIN_API ravelin_status ravelin_writer_start(ravelin_writer* writer);
/* Input bytes; whole blocks are compressed as they fill. */
RAVELIN_API ravelin_status ravelin_writer_write(ravelin_writer* writer,
                                                const void* data,
                                                size_t length);
/* Reads up to length bytes of the input from source, read after read until
 * length bytes came or the source ends, and takes them as
 * ravelin_writer_write would: the same archive, and the same writes. On
 * several threads each block is read straight into the memory its worker
 * compresses it from, which spares the calling thread a copy of the input.
 * *taken (may be NULL) is the count taken, also when a read fails
 * (RAVELIN_ERROR_READ: the bytes before the failed read are taken); fewer
 * than length with RAVELIN_OK means the source ended.
 * From a descriptor of a regular file on several threads, each worker
 * reads its own whole blocks at their offsets (pread, through a descriptor
 * of the writer's own until finish, so that the caller's may be closed;
 * the caller's position moves past them), as many as the file holds when
 * the call is made: should one come short later (the file shrank) or its
 * read fail,
 * a later call (write_from, settle or finish) returns RAVELIN_ERROR_READ
 * where its chunk would be gathered, and the writer ends, as after a
 * failed write. */
RAVELIN_API ravelin_status ravelin_writer_write_from(ravelin_writer* writer,
                                                     ravelin_source* source,
                                                     size_t length,
                                                     size_t* taken);
/* Writes the last block and everything gathered. Then, when the input was
 * not file_size bytes long, RAVELIN_ERROR_INPUT_SHORTER or _LONGER: the
 * archive holds every byte given, but its file entry is wrong. With
 * size_unknown, the file entry is rewritten with the size taken. */
RAVELIN_API ravelin_status ravelin_writer_finish(ravelin_writer* writer);
/* Waits for every block in flight and gathers it, writing each batch
 * that fills, as one thread would have by now; the partly filled last
 * block and batch wait for finish. RAVELIN_OK, or the failed write. For a
 * caller that stops early (its input failed) and must know first whether
 * a write failed before. */
RAVELIN_API ravelin_status ravelin_writer_settle(ravelin_writer* writer);
/* Input bytes whose chunks have been gathered (bytes_out counts them):
 * with one thread every whole block given so far, with several those
 * behind the blocks in flight. After a failed write, the bytes up to and
 * including the block whose chunk filled the failed batch, whatever the
 * thread count. */
RAVELIN_API void ravelin_writer_progress(const ravelin_writer* writer,
                                         uint64_t* bytes_gathered);
/* Input bytes taken so far, and archive bytes produced so far (the
 * signature and every chunk gathered, written to the sink or not). Either
 * pointer may be NULL. */
RAVELIN_API void ravelin_writer_counts(const ravelin_writer* writer,
                                       uint64_t* bytes_in,
                                       uint64_t* bytes_out);
/* Accepts NULL. Releasing a writer that did not finish leaves the sink
 * with whatever was already written. */
RAVELIN_API void ravelin_writer_free(ravelin_writer* writer);

/* ------------------------------------------------------------------------
 * The reader: a walk over an archive, front to back, one event per call.
 *
 * Every payload is tested against its checksum and every compressed block
 * is expanded, in constant memory (about 260 KiB, and 190 KiB for every
 * chunk read ahead) whatever the archive.
 *
 * With threads of 2 or more, the data chunks of a file that follow one
 * another are read ahead (up to 8 a thread; from a source whose reads may
 * wait, such as a pipe, only as far as it has already given) and tested
 * and expanded on that many worker threads, 4 that follow one another to a
 * job, side by side (ravelin_decompress_blocks); the calling thread reads
 * the source in order and hands the events over in order. On one thread
 * up to 8 are read ahead the same way and expanded together. Every count gives
 * the same events with the same contents, damaged archives included.
 * Events come in the order of the bytes they are about. Those of one file:
 *
 *     RAVELIN_EVENT_ENTRY_START  a file entry chunk begins; the FILE_END
 *                             of the file before it follows, if one is open
 *     RAVELIN_EVENT_FILE      the entry was accepted: name, file_size
 *     RAVELIN_EVENT_DATA      one block of its bytes, in order, verified
 *     RAVELIN_EVENT_DAMAGE    (at most one) the damage that ends the file
 *     RAVELIN_EVENT_FILE_END  status RAVELIN_OK when the file came out
 *                             whole: exactly file_size verified bytes
 *
 * and around them RAVELIN_EVENT_MEMBER at every signature and
 * RAVELIN_EVENT_DAMAGE for damage outside any file. What the walk judges:
 *
 *  - The source must begin with the signature, else BAD_SIGNATURE and the
 *    walk ends. A signature where a chunk header should begin starts a new
 *    member (a chunk_id of 0x4689 is taken for one); the open file ends
 *    there.
 *  - Chunks of an unknown kind, and file entries whose payload_size lies
 *    outside 11 to 65535, are stepped over in silence; the open file stays
 *    open.
 *  - A member that ends (at a signature or the end of the source) having
 *    held no file entry chunk and no other damage: NO_FILE_ENTRY, with the
 *    offset of its signature. No writer makes one; its entry was lost.
 *  - Any other file entry ends the open file. If its payload fails its
 *    checksum: CHECKSUM_MISMATCH (chunk_id 1); if it passes but is no entry
 *    a packer wrote (name_length 0 or beyond the payload, or its last name
 *    byte not zero): DAMAGED_ENTRY. The walk can go on after either; the
 *    entry's data chunks are then passed over in silence. The name ends at
 *    its first zero byte, so it may be empty.
 *  - A data chunk with no file open, or after a file entry of size 0
 *    (whose FILE_END follows its FILE at once), is damage: one
 *    DATA_WITHOUT_FILE event (with chunk_count) for every run of such
 *    chunks, when the run ends (at a file entry, a member, a cut, the end).
 *  - A data chunk of the open file is judged in this order, from its
 *    header first: a file that already has all its bytes, or a block
 *    (chunk_extra, or payload_size when stored) that would carry it past
 *    file_size: FILE_LONGER, and nothing of the block is handed over; a
 *    method other than 0 and 1: UNKNOWN_METHOD; a compressed chunk whose
 *    chunk_extra is 0 or above 65536, or whose payload is longer than
 *    twice chunk_extra, or a stored payload above 65536 bytes:
 *    DECOMPRESSION_FAILED, and no memory is obtained for it. Then the
 *    payload is read: cut off, TRUNCATED; failing its checksum,
 *    CHECKSUM_MISMATCH; a block that does not expand to exactly
 *    chunk_extra bytes, DECOMPRESSION_FAILED. Each ends the file, and its
 *    later data chunks are passed over in silence up to the next entry.
 *  - A block of any size from 1 to 65536 bytes is taken wherever it
 *    stands (a writer that sends what a pipe gave makes short blocks in
 *    the middle of a file); a stored payload of 0 bytes is no block:
 *    DECOMPRESSION_FAILED. A file entry, a member, a cut or the end
 *    arriving before file_size bytes came ends the file short (FILE_END
 *    with FILE_SHORTER).
 *  - 1 to 15 bytes where a header should begin, or a payload cut off by
 *    the end of the source: TRUNCATED (then the FILE_END of the file it
 *    leaves open), and the walk ends.
 *  - A source that fails: RAVELIN_ERROR_READ from this and every later
 *    call.
 *
 * The walk's end carries its result: the END event's status is RAVELIN_END
 * when every file the caller did not pass over came out whole and nothing
 * else was damaged, else the status of the first DAMAGE event, or
 * FILE_SHORTER for a file that ended short without one (BAD_SIGNATURE for
 * a source that does not begin with the signature).
 *
 * The caller decides what is fatal: it may stop calling at any event.
 * Whatever stays in the archive, data chunks of one file put in another
 * order pass every test, whatever their sizes, as does a swap of two data
 * chunks of the same size in different files: the format has no block
 * numbers.
 */
typedef struct ravelin_reader ravelin_reader;

typedef enum ravelin_event_kind {
    RAVELIN_EVENT_NONE = 0,
    RAVELIN_EVENT_MEMBER = 1,      /* a signature: a member begins */
    RAVELIN_EVENT_ENTRY_START = 2, /* a file entry chunk begins */
    RAVELIN_EVENT_FILE = 3,        /* the file entry was accepted */
    RAVELIN_EVENT_DATA = 4,        /* a block of the open file */
    RAVELIN_EVENT_DAMAGE = 5,      /* status says which; details below */
    RAVELIN_EVENT_FILE_END = 6,    /* the open file ends */
    RAVELIN_EVENT_END = 7          /* the walk is over (with RAVELIN_END);
                                      status: its result */
} ravelin_event_kind;

typedef struct ravelin_event {
    ravelin_event_kind kind;
    /* DAMAGE: the damage. FILE_END: OK when the file is whole, else
     * FILE_SHORTER or the status of the DAMAGE event that ended it. END:
     * RAVELIN_END when every file came out whole, else the first damage's
     * status. */
    ravelin_status status;
    /* Offset in the source of the chunk or signature the event is about;
     * for FILE_END, of what ended the file; for DATA_WITHOUT_FILE, of the
     * run's first chunk; for END, the source's length. */
    uint64_t offset;
    uint32_t member;           /* index of the member, 0 for the first */

    /* The header of the chunk the event is about; for FILE_END, the
     * chunk_id of what ended the file: 1 a file entry, 17 a data chunk
     * (damage, or a short block), 0 a member, a cut or the end. */
    uint32_t chunk_id;
    uint32_t method;           /* a data chunk's chunk_options */
    uint32_t payload_size;
    uint32_t chunk_extra;

    /* FILE: the stored name as the entry holds it, up to its first zero
     * byte: name_length bytes (0 or more) followed by that zero byte. It
     * may hold directory parts and any byte but zero. */
    const char* name;
    size_t name_length;
    uint32_t file_size;        /* FILE, DATA, FILE_END and the DAMAGE
                                  that ends a file: the announced size */

    /* DATA: the file's next bytes (1 to 65536). DAMAGE CHECKSUM_MISMATCH
     * or TRUNCATED on a stored chunk of the open file: the payload bytes
     * that came, unverified but never past file_size, for a caller that
     * keeps what it can. */
    const uint8_t* data;
    size_t length;

    /* CHECKSUM_MISMATCH (and TRUNCATED): the checksum of what was read,
     * and the header's payload_checksum. */
    uint32_t computed_checksum;
    uint32_t expected_checksum;
    /* DATA_WITHOUT_FILE: data chunks in the run. */
    uint32_t chunk_count;
    /* DATA, FILE_END: verified bytes of the file handed over so far.
     * FILE_LONGER: those and the block that would go past file_size. */
    uint64_t file_bytes;
} ravelin_event;

typedef struct ravelin_reader_options {
    uint32_t threads;  /* as in ravelin_writer_options: 1 the calling thread
                          alone, 0 the processors the process may run on
                          (at most 4), at most RAVELIN_MOST_THREADS */
} ravelin_reader_options;

RAVELIN_API void ravelin_reader_options_init(ravelin_reader_options* options);

/* options may be NULL for the defaults. The source must outlive the
 * reader. RAVELIN_ERROR_BAD_ARGUMENT for threads above
 * RAVELIN_MOST_THREADS. */
RAVELIN_API ravelin_status ravelin_reader_create(
    const ravelin_reader_options* options, ravelin_source* source,
    ravelin_reader** reader);
/* The next event: RAVELIN_OK with *event filled;
 * RAVELIN_END (event kind END, its status the walk's result) once the
 * walk is over, on this and every later call; or a failure (READ_ERROR), on this and every later
 * call. Pointers in *event stay valid until the next call or the reader's
 * release. */
RAVELIN_API ravelin_status ravelin_reader_next(ravelin_reader* reader,
                                               ravelin_event* event);
/* Passes over the rest of the open file: its data chunks are stepped over
 * without being read into memory, tested or expanded, their damage is not
 * reported, and no FILE_END follows; the next event comes from the chunk
 * after them. For a caller that will not keep the file (it exists, it
 * cannot be created) and has said so. RAVELIN_ERROR_OUT_OF_TURN when no
 * file is open. */
RAVELIN_API ravelin_status ravelin_reader_skip_file(ravelin_reader* reader);
/* Accepts NULL. */
RAVELIN_API void ravelin_reader_free(ravelin_reader* reader);

#ifdef __cplusplus
}
#endif

#endif /* RAVELIN_ARCHIVE_API_H */
