// The chunk walk of deferrow: reads an archive strictly front to back,
// checks every chunk against the format and against the file entry it
// belongs to, and hands what it finds to a handler as events. It prints
// nothing and creates nothing; the extractor turns the events into messages
// and files.
#ifndef FERROW_ARCHIVE_READER_H
#define FERROW_ARCHIVE_READER_H

#include <cstdint>
#include <cstdio>

enum reader_event_kind {
    event_not_an_archive,   // fewer than 8 bytes, or another signature
    event_archive_start,    // the signature is good
    event_entry_start,      // a file entry chunk of a possible size begins
    event_file_entry,       // name, file_size: an entry that passed its checks
    event_data,             // data, length: the next bytes of the file
    event_block_done,       // a data chunk was delivered whole and checked
    event_file_end,         // length of file_size delivered: the entry is over
    event_entry_checksum_mismatch,       // computed, expected; ends the walk
    event_entry_damaged,                 // ends the walk
    event_stored_checksum_mismatch,      // computed, expected
    event_compressed_checksum_mismatch,  // computed, expected
    event_decompression_failed,
    event_unknown_method,   // method
    event_out_of_memory,
    event_file_longer,      // file_size: a block would carry the file past it
    event_stray_data,       // count: a run of data chunks with no file entry
    event_cut_off,          // the archive ends inside a chunk
    event_end,              // the walk is over (after a cut-off too)
};

struct reader_event {
    reader_event_kind kind;
    const char* name;       // the stored name, up to its first zero byte
    const uint8_t* data;
    uint32_t length;
    uint32_t file_size;
    uint32_t computed;      // checksum of the bytes read
    uint32_t expected;      // payload_checksum of the header
    uint32_t method;
    uint32_t count;
};

// Called for every event. The answer matters for two kinds: for
// event_file_entry true means the handler takes the entry's data, false
// that its data chunks are to be passed over in silence (the handler has
// reported why); for event_data false means the handler could not take the
// bytes and gives up the file, whose remaining data is passed over too.
typedef bool (*reader_handler)(void* context, const reader_event* event);

// Walks the archive from its first byte to its end or to the first damage
// that ends the walk. The stream is only read, never measured; seekable
// says that payloads to be passed over may be sought past.
void walk_archive(FILE* archive, bool seekable, reader_handler handler,
                  void* context);

#endif  // FERROW_ARCHIVE_READER_H
