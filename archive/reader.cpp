// The archive reader: a walk from the first byte of a source to its end,
// with no seeking, that hands over one event per call. Each chunk is read,
// judged and turned into its events (at most three: a piece of data, the
// damage that ends the file, the file's end; or what a boundary closes and
// the boundary itself) in one step; the events wait in a short queue and
// leave it one per call.
#include "archive/archive.h"
#include "archive/format.h"
#include "archive/stream.h"
#include "codec/codec.h"
#include "ravelin/archive.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum walk_phase { walk_signature, walk_chunks, walk_over, walk_failed };

// What the data chunks that arrive now belong to.
enum file_state {
    no_file,           // they are damage, counted as one run
    file_open,         // they are judged and handed over
    file_passed_over,  // skipped for a reason already reported or chosen
};

constexpr int queue_capacity = 4;

}  // namespace

struct ravelin_reader {
    ravelin_source* source;
    uint8_t* read_buffer;  // read_buffer_size bytes from the source
    size_t read_start;
    size_t read_end;
    bool source_ended;
    uint8_t* payload;      // payload_buffer_size: a payload being judged
    uint8_t* block;        // block_size: an expanded block
    uint64_t offset;       // bytes consumed from the source
    uint32_t member;
    walk_phase phase;

    chunk_header header;   // the chunk being handled
    uint64_t header_offset;

    file_state file;
    bool file_announced;   // FILE handed over and no FILE_END yet
    uint32_t file_size;
    uint64_t file_bytes;   // verified bytes of the open file handed over

    uint32_t orphan_count;  // data chunks in the current run with no file
    uint64_t orphan_offset; // where the run began

    ravelin_event queue[queue_capacity];
    int queue_head;
    int queue_count;
};

namespace {

// --- Reading the source ----------------------------------------------------

size_t buffered(const ravelin_reader* reader)
{
    return reader->read_end - reader->read_start;
}

// Reads once more from the source behind what is buffered; false at the
// end of the source or on a failure (the walk's phase tells which).
bool refill(ravelin_reader* reader)
{
    if (reader->source_ended || reader->phase == walk_failed)
        return false;
    if (reader->read_start == reader->read_end) {
        reader->read_start = 0;
        reader->read_end = 0;
    }
    if (reader->read_end == read_buffer_size) {
        // Only a part of a header is left: move it to the front.
        size_t left = buffered(reader);
        std::memmove(reader->read_buffer,
                     reader->read_buffer + reader->read_start, left);
        reader->read_start = 0;
        reader->read_end = left;
    }
    int64_t got = read_source(reader->source,
                              reader->read_buffer + reader->read_end,
                              read_buffer_size - reader->read_end);
    if (got < 0) {
        reader->phase = walk_failed;
        return false;
    }
    if (got == 0) {
        reader->source_ended = true;
        return false;
    }
    reader->read_end += static_cast<size_t>(got);
    return true;
}

// Buffers at least want bytes (want <= chunk_header_size) unless the
// source ends first; the count buffered.
size_t look_ahead(ravelin_reader* reader, size_t want)
{
    if (read_buffer_size - reader->read_start < want) {
        size_t left = buffered(reader);
        std::memmove(reader->read_buffer,
                     reader->read_buffer + reader->read_start, left);
        reader->read_start = 0;
        reader->read_end = left;
    }
    while (buffered(reader) < want && refill(reader)) {
    }
    return buffered(reader);
}

void consume(ravelin_reader* reader, size_t count)
{
    reader->read_start += count;
    reader->offset += count;
}

// Reads up to n bytes into out; the count read, short only at the end of
// the source or on a failure. Large reads go straight to out.
size_t read_bytes(ravelin_reader* reader, uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        size_t have = buffered(reader);
        if (have > 0) {
            size_t take = have < n - done ? have : n - done;
            std::memcpy(out + done, reader->read_buffer + reader->read_start,
                        take);
            consume(reader, take);
            done += take;
            continue;
        }
        if (n - done < read_buffer_size) {
            if (!refill(reader))
                break;
            continue;
        }
        if (reader->source_ended || reader->phase == walk_failed)
            break;
        int64_t got = read_source(reader->source, out + done, n - done);
        if (got < 0) {
            reader->phase = walk_failed;
            break;
        }
        if (got == 0) {
            reader->source_ended = true;
            break;
        }
        reader->offset += static_cast<uint64_t>(got);
        done += static_cast<size_t>(got);
    }
    return done;
}

// Reads n bytes and drops them, folding them into *checksum when it is
// given; the count read.
uint64_t pass_bytes(ravelin_reader* reader, uint64_t n, uint32_t* checksum)
{
    uint64_t done = 0;
    while (done < n) {
        if (buffered(reader) == 0 && !refill(reader))
            break;
        size_t have = buffered(reader);
        size_t take = n - done < have ? static_cast<size_t>(n - done) : have;
        if (checksum != nullptr)
            *checksum = adler32_accumulate(
                *checksum, reader->read_buffer + reader->read_start,
                static_cast<int32_t>(take));
        consume(reader, take);
        done += take;
    }
    return done;
}

// --- Events ----------------------------------------------------------------

ravelin_event* push_event(ravelin_reader* reader, ravelin_event_kind kind,
                          ravelin_status status, uint64_t offset)
{
    int slot = (reader->queue_head + reader->queue_count) % queue_capacity;
    ++reader->queue_count;
    ravelin_event* event = &reader->queue[slot];
    *event = ravelin_event();
    event->kind = kind;
    event->status = status;
    event->offset = offset;
    event->member = reader->member;
    return event;
}

// An event about the chunk being handled, with its header's fields.
ravelin_event* push_chunk_event(ravelin_reader* reader,
                                ravelin_event_kind kind,
                                ravelin_status status)
{
    ravelin_event* event = push_event(reader, kind, status,
                                      reader->header_offset);
    event->chunk_id = reader->header.chunk_id;
    event->method = reader->header.chunk_options;
    event->payload_size = reader->header.payload_size;
    event->chunk_extra = reader->header.chunk_extra;
    return event;
}

void push_file_end(ravelin_reader* reader, ravelin_status status,
                   uint32_t chunk_id, uint64_t offset)
{
    ravelin_event* event = push_event(reader, RAVELIN_EVENT_FILE_END, status,
                                      offset);
    event->chunk_id = chunk_id;
    event->file_size = reader->file_size;
    event->file_bytes = reader->file_bytes;
}

// The damage that ends the open file, then the file's end; its later data
// chunks are passed over.
ravelin_event* end_file_with(ravelin_reader* reader, ravelin_status status)
{
    ravelin_event* damage = push_chunk_event(reader, RAVELIN_EVENT_DAMAGE,
                                             status);
    damage->file_size = reader->file_size;
    push_file_end(reader, status, reader->header.chunk_id,
                  reader->header_offset);
    reader->file = file_passed_over;
    return damage;
}

// What a file entry, a member, a cut header or the end of the source closes
// where it stands: the run of data chunks with no file, or the open file.
void close_before(ravelin_reader* reader, uint32_t chunk_id, uint64_t offset)
{
    if (reader->orphan_count > 0) {
        ravelin_event* event = push_event(
            reader, RAVELIN_EVENT_DAMAGE, RAVELIN_ERROR_DATA_WITHOUT_FILE,
            reader->orphan_offset);
        event->chunk_id = chunk_id_data;
        event->chunk_count = reader->orphan_count;
        reader->orphan_count = 0;
    }
    if (reader->file == file_open)
        push_file_end(reader,
                      reader->file_bytes == reader->file_size
                          ? RAVELIN_OK
                          : RAVELIN_ERROR_FILE_SHORTER,
                      chunk_id, offset);
    reader->file = no_file;
}

// The source ends inside the chunk being handled: what it closes, then the
// cut. Nothing can be read after it.
void end_walk_cut(ravelin_reader* reader, uint32_t computed)
{
    close_before(reader, 0, reader->header_offset);
    ravelin_event* event = push_chunk_event(reader, RAVELIN_EVENT_DAMAGE,
                                            RAVELIN_ERROR_TRUNCATED);
    event->computed_checksum = computed;
    event->expected_checksum = reader->header.payload_checksum;
    reader->phase = walk_over;
}

// Steps over the payload of the chunk being handled.
void pass_payload(ravelin_reader* reader)
{
    uint64_t got = pass_bytes(reader, reader->header.payload_size, nullptr);
    if (got < reader->header.payload_size && reader->phase != walk_failed)
        end_walk_cut(reader, 0);
}

// --- Chunks ----------------------------------------------------------------

// The name a file entry payload holds: name_length bytes at offset 10 with
// a zero byte among them; the name ends at the first. False when the entry
// holds none: name_length beyond the payload, no zero byte, or an empty
// name. (A data chunk whose chunk_id was damaged into 1 ends here.)
bool find_entry_name(const uint8_t* payload, uint32_t payload_size,
                     uint32_t* name_length)
{
    uint32_t declared = load_le16(payload + 8);
    if (declared > payload_size - file_entry_fixed_size)
        return false;
    const uint8_t* name = payload + file_entry_fixed_size;
    const void* zero = std::memchr(name, 0, declared);
    if (zero == nullptr || zero == name)
        return false;
    *name_length =
        static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - name);
    return true;
}

void handle_file_entry(ravelin_reader* reader)
{
    const chunk_header& header = reader->header;
    close_before(reader, chunk_id_file_entry, reader->header_offset);
    size_t got = read_bytes(reader, reader->payload, header.payload_size);
    if (reader->phase == walk_failed)
        return;
    uint32_t checksum = adler32_accumulate(1, reader->payload,
                                           static_cast<int32_t>(got));
    if (got < header.payload_size) {
        end_walk_cut(reader, checksum);
        return;
    }
    reader->file = file_passed_over;  // unless the entry holds up
    if (checksum != header.payload_checksum) {
        ravelin_event* event = push_chunk_event(
            reader, RAVELIN_EVENT_DAMAGE, RAVELIN_ERROR_CHECKSUM_MISMATCH);
        event->computed_checksum = checksum;
        event->expected_checksum = header.payload_checksum;
        return;
    }
    uint32_t name_length = 0;
    if (!find_entry_name(reader->payload, header.payload_size, &name_length)) {
        push_chunk_event(reader, RAVELIN_EVENT_DAMAGE,
                         RAVELIN_ERROR_DAMAGED_ENTRY);
        return;
    }
    reader->file = file_open;
    reader->file_size = load_le32(reader->payload);
    reader->file_bytes = 0;
    ravelin_event* event = push_chunk_event(reader, RAVELIN_EVENT_FILE,
                                            RAVELIN_OK);
    event->name = reinterpret_cast<const char*>(reader->payload +
                                                file_entry_fixed_size);
    event->name_length = name_length;
    event->file_size = reader->file_size;
}

// Hands over n verified bytes of the open file, up to file_size; bytes past
// it end the file as longer than its entry.
void hand_over(ravelin_reader* reader, const uint8_t* data, uint32_t n)
{
    uint64_t room = reader->file_size - reader->file_bytes;
    uint64_t carried = reader->file_bytes + n;
    uint32_t take = n <= room ? n : static_cast<uint32_t>(room);
    if (take > 0) {
        reader->file_bytes += take;
        ravelin_event* event = push_chunk_event(reader, RAVELIN_EVENT_DATA,
                                                RAVELIN_OK);
        event->data = data;
        event->length = take;
        event->file_size = reader->file_size;
        event->file_bytes = reader->file_bytes;
    }
    if (take < n)
        end_file_with(reader, RAVELIN_ERROR_FILE_LONGER)->file_bytes =
            carried;
}

// Whether a compressed block may expand to chunk_extra bytes at all.
bool block_fits(const chunk_header& header)
{
    return header.chunk_extra > 0 && header.chunk_extra <= block_size &&
           header.payload_size <= largest_valid_payload;
}

// A data chunk of the open file: the method, then the checksum, then the
// block, then the file's size.
void judge_data_chunk(ravelin_reader* reader)
{
    const chunk_header& header = reader->header;
    uint32_t method = header.chunk_options;
    if (method != method_stored && method != method_compressed) {
        end_file_with(reader, RAVELIN_ERROR_UNKNOWN_METHOD);
        pass_payload(reader);
        return;
    }
    // A payload too long for any block is read through for its checksum
    // only; it is damaged either way.
    bool held = header.payload_size <= payload_buffer_size;
    uint32_t checksum = 1;
    uint64_t got = 0;
    if (held) {
        got = read_bytes(reader, reader->payload, header.payload_size);
        checksum = adler32_accumulate(1, reader->payload,
                                      static_cast<int32_t>(got));
    } else {
        got = pass_bytes(reader, header.payload_size, &checksum);
    }
    if (reader->phase == walk_failed)
        return;
    bool cut = got < header.payload_size;
    if (cut || checksum != header.payload_checksum) {
        ravelin_event* event = end_file_with(
            reader, cut ? RAVELIN_ERROR_TRUNCATED
                        : RAVELIN_ERROR_CHECKSUM_MISMATCH);
        event->computed_checksum = checksum;
        event->expected_checksum = header.payload_checksum;
        if (method == method_stored && held) {
            uint64_t room = reader->file_size - reader->file_bytes;
            event->data = reader->payload;
            event->length = got < room ? got : room;
        }
        if (cut)
            reader->phase = walk_over;
        return;
    }
    if (method == method_stored) {
        if (header.payload_size > block_size)
            end_file_with(reader, RAVELIN_ERROR_DECOMPRESSION_FAILED);
        else
            hand_over(reader, reader->payload, header.payload_size);
        return;
    }
    if (!block_fits(header) ||
        decompress_block(reader->payload, header.payload_size, reader->block,
                         header.chunk_extra) !=
            static_cast<int32_t>(header.chunk_extra)) {
        end_file_with(reader, RAVELIN_ERROR_DECOMPRESSION_FAILED);
        return;
    }
    hand_over(reader, reader->block, header.chunk_extra);
}

void handle_data_chunk(ravelin_reader* reader)
{
    if (reader->file == file_open) {
        judge_data_chunk(reader);
        return;
    }
    if (reader->file == no_file && reader->orphan_count++ == 0)
        reader->orphan_offset = reader->header_offset;
    pass_payload(reader);
}

// The source's first bytes: the signature, or not an archive.
void read_signature(ravelin_reader* reader)
{
    size_t have = look_ahead(reader, signature_size);
    if (reader->phase == walk_failed)
        return;
    if (have < signature_size ||
        std::memcmp(reader->read_buffer + reader->read_start,
                    archive_signature, signature_size) != 0) {
        push_event(reader, RAVELIN_EVENT_DAMAGE, RAVELIN_ERROR_BAD_SIGNATURE,
                   0);
        reader->phase = walk_over;
        return;
    }
    consume(reader, signature_size);
    push_event(reader, RAVELIN_EVENT_MEMBER, RAVELIN_OK, 0);
    reader->phase = walk_chunks;
}

// One step of the walk where a chunk header should begin.
void read_chunk(ravelin_reader* reader)
{
    uint64_t at = reader->offset;
    size_t have = look_ahead(reader, chunk_header_size);
    if (reader->phase == walk_failed)
        return;
    const uint8_t* bytes = reader->read_buffer + reader->read_start;
    if (have >= signature_size &&
        std::memcmp(bytes, archive_signature, signature_size) == 0) {
        close_before(reader, 0, at);
        consume(reader, signature_size);
        ++reader->member;
        push_event(reader, RAVELIN_EVENT_MEMBER, RAVELIN_OK, at);
        return;
    }
    if (have == 0) {
        close_before(reader, 0, at);
        reader->phase = walk_over;
        return;
    }
    reader->header_offset = at;
    if (have < chunk_header_size) {
        reader->header = chunk_header();
        consume(reader, have);
        end_walk_cut(reader, 0);
        return;
    }
    reader->header = decode_chunk_header(bytes);
    consume(reader, chunk_header_size);
    const chunk_header& header = reader->header;
    if (header.chunk_id == chunk_id_file_entry &&
        header.payload_size >= file_entry_min_payload &&
        header.payload_size <= file_entry_max_payload)
        handle_file_entry(reader);
    else if (header.chunk_id == chunk_id_data)
        handle_data_chunk(reader);
    else
        pass_payload(reader);  // no meaning, or an impossible entry
}

// Runs the walk until an event waits or it is over.
void advance(ravelin_reader* reader)
{
    while (reader->queue_count == 0) {
        if (reader->phase == walk_signature) {
            read_signature(reader);
        } else if (reader->phase == walk_chunks) {
            // An empty file is whole as soon as the caller has seen it.
            if (reader->file == file_open && reader->file_size == 0) {
                push_file_end(reader, RAVELIN_OK, 0, reader->offset);
                reader->file = no_file;
            } else {
                read_chunk(reader);
            }
        } else {
            return;
        }
        if (reader->phase == walk_failed)
            reader->queue_count = 0;
    }
}

void release_reader(ravelin_reader* reader)
{
    std::free(reader->read_buffer);
    std::free(reader->payload);
    std::free(reader->block);
    delete reader;
}

}  // namespace

extern "C" {

void ravelin_reader_options_init(ravelin_reader_options* options)
{
    if (options != nullptr)
        options->threads = 0;
}

ravelin_status ravelin_reader_create(const ravelin_reader_options* options,
                                     ravelin_source* source,
                                     ravelin_reader** reader)
{
    (void)options;  // threads: every count runs on the calling thread today
    if (source == nullptr || reader == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    *reader = nullptr;
    ravelin_reader* made = new (std::nothrow) ravelin_reader();
    if (made == nullptr)
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    made->read_buffer = static_cast<uint8_t*>(std::malloc(read_buffer_size));
    made->payload = static_cast<uint8_t*>(std::malloc(payload_buffer_size));
    made->block = static_cast<uint8_t*>(std::malloc(block_size));
    if (made->read_buffer == nullptr || made->payload == nullptr ||
        made->block == nullptr) {
        release_reader(made);
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    }
    made->source = source;
    made->phase = walk_signature;
    made->file = no_file;
    *reader = made;
    return RAVELIN_OK;
}

ravelin_status ravelin_reader_next(ravelin_reader* reader,
                                   ravelin_event* event)
{
    if (reader == nullptr || event == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    advance(reader);
    if (reader->queue_count > 0) {
        *event = reader->queue[reader->queue_head];
        reader->queue_head = (reader->queue_head + 1) % queue_capacity;
        --reader->queue_count;
        if (event->kind == RAVELIN_EVENT_FILE)
            reader->file_announced = true;
        else if (event->kind == RAVELIN_EVENT_FILE_END)
            reader->file_announced = false;
        return RAVELIN_OK;
    }
    *event = ravelin_event();
    if (reader->phase == walk_failed) {
        event->kind = RAVELIN_EVENT_NONE;
        return RAVELIN_ERROR_READ;
    }
    event->kind = RAVELIN_EVENT_END;
    event->status = RAVELIN_END;
    event->offset = reader->offset;
    event->member = reader->member;
    return RAVELIN_END;
}

ravelin_status ravelin_reader_skip_file(ravelin_reader* reader)
{
    if (reader == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (!reader->file_announced)
        return RAVELIN_ERROR_OUT_OF_TURN;
    // Whatever still waits is about this file: the rest of its chunk.
    reader->queue_count = 0;
    reader->file = file_passed_over;
    reader->file_announced = false;
    return RAVELIN_OK;
}

void ravelin_reader_free(ravelin_reader* reader)
{
    if (reader != nullptr)
        release_reader(reader);
}

}  // extern "C"
