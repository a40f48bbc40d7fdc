#include "unpacker/archive_reader.h"

#include "archive/archive.h"
#include "codec/codec.h"
#include "unpacker/platform.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t working_size = 65536;

// Holds a file entry payload or one piece of a stored data chunk.
uint8_t working_buffer[working_size];

struct growable_buffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
};

// What the walk knows of the file entry in force.
enum entry_state {
    no_entry,   // none in this archive member yet
    receiving,  // the handler takes the data; delivered < entry_size
    complete,   // delivered == entry_size; the handler has had file_end
    ignoring,   // its data is passed over in silence, the reason reported
};

enum walk_step { step_next, step_cut_off, step_stop };

struct walk {
    FILE* archive;
    bool seekable;
    reader_handler handler;
    void* context;
    growable_buffer compressed_buffer;
    growable_buffer block_buffer;
    entry_state state = no_entry;
    uint32_t entry_size = 0;
    uint32_t delivered = 0;     // bytes of the entry handed over so far
    uint32_t stray_chunks = 0;  // data chunks with no entry, not yet reported
};

reader_event event_of(reader_event_kind kind)
{
    reader_event event = {};
    event.kind = kind;
    return event;
}

// Data chunks that belong to no file entry are reported once per run of
// them: the run is told before whatever event comes next.
bool emit(walk* w, const reader_event& event)
{
    if (w->stray_chunks > 0) {
        reader_event strays = event_of(event_stray_data);
        strays.count = w->stray_chunks;
        w->stray_chunks = 0;
        w->handler(w->context, &strays);
    }
    return w->handler(w->context, &event);
}

bool emit_kind(walk* w, reader_event_kind kind)
{
    return emit(w, event_of(kind));
}

reader_event mismatch_of(reader_event_kind kind, uint32_t computed,
                         const chunk_header& header)
{
    reader_event event = event_of(kind);
    event.computed = computed;
    event.expected = header.payload_checksum;
    return event;
}

uint32_t read_up_to(walk* w, uint8_t* to, uint32_t size)
{
    return static_cast<uint32_t>(std::fread(to, 1, size, w->archive));
}

// Passes over count payload bytes: read and dropped, or, in a file that can
// be sought in, sought past up to the last one, which is read so that an
// archive cut off inside the payload shows as one.
walk_step skip_payload(walk* w, uint32_t count)
{
    if (count > working_size && w->seekable) {
        if (seek_forward(w->archive, count - 1))
            return std::fgetc(w->archive) == EOF ? step_cut_off : step_next;
    }
    while (count > 0) {
        uint32_t piece = count < working_size ? count : working_size;
        if (read_up_to(w, working_buffer, piece) != piece)
            return step_cut_off;
        count -= piece;
    }
    return step_next;
}

// Obtains room for size bytes, replacing a smaller buffer; old contents are
// not kept. False when the memory cannot be had.
bool reserve_buffer(growable_buffer* buffer, uint32_t size)
{
    if (buffer->capacity >= size && buffer->data != nullptr)
        return true;
    std::free(buffer->data);
    buffer->data = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    buffer->capacity = buffer->data == nullptr ? 0 : size;
    return buffer->data != nullptr;
}

void release_buffer(growable_buffer* buffer)
{
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
}

void tell_file_end(walk* w)
{
    reader_event event = event_of(event_file_end);
    event.length = w->delivered;
    event.file_size = w->entry_size;
    emit(w, event);
}

// The entry in force is over (another entry, another archive member, the
// end): an entry still receiving is told as ended, short of its size.
void end_entry(walk* w)
{
    if (w->state == receiving)
        tell_file_end(w);
    w->state = no_entry;
}

// A damage that ends the entry's file: reported, and the rest of the
// entry's data passed over in silence.
void give_up_entry(walk* w, reader_event event)
{
    event.file_size = w->entry_size;
    w->state = ignoring;
    emit(w, event);
}

walk_step give_up_and_skip(walk* w, reader_event_kind kind,
                           const chunk_header& header)
{
    give_up_entry(w, event_of(kind));
    return skip_payload(w, header.payload_size);
}

// Hands bytes of the entry's file over; false when the handler gave the
// file up.
bool deliver(walk* w, const uint8_t* data, uint32_t length)
{
    reader_event event = event_of(event_data);
    event.data = data;
    event.length = length;
    w->delivered += length;
    if (emit(w, event))
        return true;
    w->state = ignoring;
    return false;
}

// The packer writes the name with a closing zero byte that name_length
// counts, and payload_size = 10 + name_length. A name_length beyond the
// payload, or a name without its zero byte, is no entry that a packer
// wrote: the data chunk of another file damaged into one, say.
bool is_whole_entry(const uint8_t* payload, uint32_t length)
{
    uint32_t name_length = load_le16(payload + 8);
    return name_length >= 1 && name_length <= length - file_entry_fixed_size &&
           payload[file_entry_fixed_size + name_length - 1] == 0;
}

walk_step handle_file_entry(walk* w, const chunk_header& header)
{
    // Outside 11 to 65535 bytes of payload a file entry is a chunk of no
    // meaning: passed over, and the entry before it stays in force.
    if (header.payload_size < file_entry_min_payload ||
        header.payload_size > file_entry_max_payload)
        return skip_payload(w, header.payload_size);
    emit_kind(w, event_entry_start);
    end_entry(w);

    uint32_t length = header.payload_size;
    if (read_up_to(w, working_buffer, length) != length)
        return step_cut_off;
    // A damaged file entry ends the walk: nothing after it can be placed.
    uint32_t checksum = adler32_accumulate(1, working_buffer,
                                           static_cast<int32_t>(length));
    if (checksum != header.payload_checksum) {
        emit(w, mismatch_of(event_entry_checksum_mismatch, checksum, header));
        return step_stop;
    }
    if (!is_whole_entry(working_buffer, length)) {
        emit_kind(w, event_entry_damaged);
        return step_stop;
    }

    reader_event event = event_of(event_file_entry);
    // The name ends at its first zero byte, at the latest at the closing one.
    event.name = reinterpret_cast<const char*>(working_buffer +
                                               file_entry_fixed_size);
    event.file_size = load_le32(working_buffer);
    w->entry_size = event.file_size;
    w->delivered = 0;
    w->state = emit(w, event) ? receiving : ignoring;
    if (w->state == receiving && w->entry_size == 0) {
        w->state = complete;
        tell_file_end(w);
    }
    return step_next;
}

// Stored bytes are handed over piece by piece as they are read; the
// checksum judges them afterwards, so a damaged stored chunk is already in
// the file when it is reported.
walk_step deliver_stored(walk* w, const chunk_header& header)
{
    uint32_t checksum = 1;
    uint32_t remaining = header.payload_size;
    while (remaining > 0) {
        uint32_t wanted = remaining < working_size ? remaining : working_size;
        uint32_t got = read_up_to(w, working_buffer, wanted);
        checksum = adler32_accumulate(checksum, working_buffer,
                                      static_cast<int32_t>(got));
        remaining -= got;
        if (got > 0 && !deliver(w, working_buffer, got))
            return skip_payload(w, remaining);
        if (got < wanted)
            return step_cut_off;
    }
    if (checksum != header.payload_checksum)
        give_up_entry(w, mismatch_of(event_stored_checksum_mismatch, checksum,
                                     header));
    return step_next;
}

// A compressed block is tested against its checksum before it is expanded,
// and handed over only when it expands to exactly chunk_extra bytes.
walk_step deliver_compressed(walk* w, const chunk_header& header)
{
    if (!reserve_buffer(&w->compressed_buffer, header.payload_size) ||
        !reserve_buffer(&w->block_buffer, header.chunk_extra))
        return give_up_and_skip(w, event_out_of_memory, header);
    uint32_t length = header.payload_size;
    if (read_up_to(w, w->compressed_buffer.data, length) != length)
        return step_cut_off;
    uint32_t checksum = adler32_accumulate(1, w->compressed_buffer.data,
                                           static_cast<int32_t>(length));
    if (checksum != header.payload_checksum) {
        give_up_entry(w, mismatch_of(event_compressed_checksum_mismatch,
                                     checksum, header));
        return step_next;
    }
    int32_t produced = decompress_block(w->compressed_buffer.data, length,
                                        w->block_buffer.data,
                                        header.chunk_extra);
    if (produced < 0 || static_cast<uint32_t>(produced) != header.chunk_extra) {
        give_up_entry(w, event_of(event_decompression_failed));
        return step_next;
    }
    deliver(w, w->block_buffer.data, header.chunk_extra);
    return step_next;
}

// Whether a compressed chunk's sizes can belong to a block at all, judged
// before anything is allocated or read. A block holds 1 to 65536 bytes
// (chunk_extra); and no token costs more than 2 bytes of block per byte it
// produces (a literal run of n bytes takes n + 1), so a payload longer than
// twice chunk_extra cannot expand to chunk_extra bytes. Both bounds keep
// the two buffers at 128 KiB and 64 KiB, whatever the header says.
bool is_possible_compressed_block(const chunk_header& header)
{
    return header.chunk_extra >= 1 && header.chunk_extra <= block_size &&
           header.payload_size <= 2 * uint64_t{header.chunk_extra};
}

walk_step handle_data_chunk(walk* w, const chunk_header& header)
{
    // Data with no entry in force, and any data after an entry that
    // announced an empty file, is what is left of a damaged archive.
    if (w->state == no_entry || (w->state == complete && w->entry_size == 0)) {
        ++w->stray_chunks;
        return skip_payload(w, header.payload_size);
    }
    if (w->state == ignoring)
        return skip_payload(w, header.payload_size);
    if (w->state == complete)
        return give_up_and_skip(w, event_file_longer, header);

    uint32_t method = header.chunk_options;
    if (method != method_stored && method != method_compressed) {
        reader_event event = event_of(event_unknown_method);
        event.method = method;
        give_up_entry(w, event);
        return skip_payload(w, header.payload_size);
    }
    if (method == method_compressed && !is_possible_compressed_block(header))
        return give_up_and_skip(w, event_decompression_failed, header);
    // Nothing is ever written past the entry's file_size.
    uint32_t block = method == method_stored ? header.payload_size
                                             : header.chunk_extra;
    if (block > w->entry_size - w->delivered)
        return give_up_and_skip(w, event_file_longer, header);

    walk_step step = method == method_stored ? deliver_stored(w, header)
                                             : deliver_compressed(w, header);
    if (step != step_next || w->state != receiving)
        return step;
    emit_kind(w, event_block_done);
    // Every block of a file but its last holds 65536 bytes (the packer
    // reads its input in blocks of that size), so a shorter block ends the
    // file: what would follow it is out of place, a chunk swapped or lost.
    if (w->delivered == w->entry_size) {
        w->state = complete;
        tell_file_end(w);
    } else if (block < block_size) {
        tell_file_end(w);
        w->state = ignoring;
    }
    return step;
}

// Reads the next chunk header into header. Where a header would start, the
// archive may end (0 bytes: the clean end) or another archive begin: an
// archive signature there starts a new member, read like the first, so
// that joined archives extract whole. Any 1 to 15 other bytes are a cut-off
// header.
walk_step read_chunk_header(walk* w, chunk_header* header, bool* at_end)
{
    uint8_t bytes[chunk_header_size];
    uint32_t got = read_up_to(w, bytes, chunk_header_size);
    while (got >= signature_size &&
           std::memcmp(bytes, archive_signature, signature_size) == 0) {
        end_entry(w);
        std::memmove(bytes, bytes + signature_size, got - signature_size);
        got -= signature_size;
        got += read_up_to(w, bytes + got, chunk_header_size - got);
    }
    *at_end = got == 0;
    if (got == 0)
        return step_next;
    if (got < chunk_header_size)
        return step_cut_off;
    *header = decode_chunk_header(bytes);
    return step_next;
}

// The chunks one after the other. The next header always starts right
// after the current chunk's payload_size bytes of payload, whatever was
// done with them; the walk ends at the end of the archive, at a cut-off
// chunk, or at a damaged file entry.
walk_step walk_chunks(walk* w)
{
    for (;;) {
        chunk_header header;
        bool at_end = false;
        walk_step step = read_chunk_header(w, &header, &at_end);
        if (step != step_next || at_end)
            return step;
        if (header.chunk_id == chunk_id_file_entry)
            step = handle_file_entry(w, header);
        else if (header.chunk_id == chunk_id_data)
            step = handle_data_chunk(w, header);
        else
            step = skip_payload(w, header.payload_size);
        if (step != step_next)
            return step;
    }
}

}  // namespace

void walk_archive(FILE* archive, bool seekable, reader_handler handler,
                  void* context)
{
    walk w;
    w.archive = archive;
    w.seekable = seekable;
    w.handler = handler;
    w.context = context;
    uint8_t signature[signature_size];
    if (read_up_to(&w, signature, signature_size) != signature_size ||
        std::memcmp(signature, archive_signature, signature_size) != 0) {
        emit_kind(&w, event_not_an_archive);
        return;
    }
    emit_kind(&w, event_archive_start);
    walk_step step = walk_chunks(&w);
    if (step != step_stop) {
        if (step == step_cut_off)
            emit_kind(&w, event_cut_off);
        end_entry(&w);
        emit_kind(&w, event_end);
    }
    release_buffer(&w.compressed_buffer);
    release_buffer(&w.block_buffer);
}
