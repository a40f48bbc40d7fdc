// The archive reader: a walk from the first byte of a source to its end,
// with no seeking, that hands over one event per call. Each chunk is read,
// judged and turned into its events in one step; the events wait in a short
// queue and leave it one per call.
#include "lib/archive/chunks.h"
#include "lib/archive/crew.h"
#include "lib/archive/format.h"
#include "lib/archive/stream.h"
#include "lib/codec/codec.h"
#include "ravelin/archive.h"
#include "ravelin/block.h"

#include <cstdlib>
#include <cstring>

// The library's internals (lib/archive, lib/codec) by their own names.
using namespace ravelin;

namespace {

enum walk_phase { walk_signature, walk_chunks, walk_over, walk_failed };

// What the data chunks that arrive now belong to.
enum file_state {
    no_file,           // they are damage, counted as one run
    file_open,         // they are judged and handed over
    file_passed_over,  // skipped for a reason already reported or chosen
};

// The most events one chunk gives: the run of data chunks with no file it
// ends, or the start of an entry and the end of the file before it, then
// the chunk's own outcome (a file, data, damage) and the end of a file. A
// signature gives at most two: the end of the member before it (its open
// file's end, its run of data with no file, or its lack of an entry) and
// the new member.
constexpr int queue_capacity = 4;

// What the tests of a data chunk's payload found: got bytes of it (short
// when the source ended inside it), their checksum, and for a compressed
// payload that passed its checksum, what expanding it returned.
struct block_outcome {
    size_t got;
    uint32_t checksum;
    int32_t expanded;
};

// A data chunk read ahead on several threads: its header, its payload, and
// the block a worker expands it into, with the outcome of its tests.
struct reader_slot {
    chunk_header header;
    uint64_t header_offset;
    uint8_t* payload;  // payload_buffer_size
    uint8_t* block;    // block_size
    block_outcome outcome;
    uint64_t group;    // several threads: the job that tests it
};

// Several threads: the chunks one job tests, slots first to first +
// count - 1.
struct reader_group {
    uint64_t first;
    uint32_t count;
};

// Chunks read ahead for every worker: two groups, so that each worker has
// one queued while the oldest group is handed over and refilled (with one,
// a worker in four stood idle and the wall time grew by a tenth), and
// about 190 KiB each.
constexpr uint32_t reader_slots_per_thread = 8;

// On one thread, the data chunks that follow one another are read ahead
// as on several, this many at a time, and tested together on the calling
// thread: their checksums one after another, then the compressed blocks in
// one call of ravelin_decompress_blocks, which expands several side by
// side (the same results and bytes as one at a time) while one block's
// next token waits on memory or a mispredicted branch. Eight fill its
// lanes twice over; more gain nothing and cost 190 KiB each.
constexpr uint32_t reader_batch_size = 8;

// Several threads: a worker's job tests this many chunks that follow one
// another (fewer where the read-ahead stops), their blocks expanded side by
// side in one call as on one thread: one lane set of
// ravelin_decompress_blocks.
constexpr uint32_t reader_group_size = 4;
static_assert(reader_group_size <= reader_batch_size, "a group is a batch");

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

    // The member being walked: where its signature stands, whether it
    // held a file entry chunk, whether damage in it was reported.
    uint64_t member_offset;
    bool member_has_entry;
    bool member_damaged;

    // The first damage handed over, or a file that ended short: what the
    // END event tells (RAVELIN_END while every file came out whole).
    ravelin_status walk_result;

    ravelin_event queue[queue_capacity];
    int queue_head;
    int queue_count;

    // Several threads: the data chunks of the open file that follow one
    // another without anything to judge from their headers alone are read
    // ahead, tested and expanded on the crew's workers, in slots[job %
    // slot_count], and handed over in order. Jobs ahead_done to
    // ahead_posted - 1 wait to be handed over.
    work_crew* crew;
    reader_slot* slots;
    uint32_t slot_count;
    uint64_t ahead_posted;
    uint64_t ahead_done;
    uint64_t ahead_file_bytes;  // the open file's bytes if all of them pass
    bool ahead_open;            // the next chunk may be read ahead too
    // A source whose reads may wait (a pipe) is read ahead only as far as
    // it is buffered: a block that came is handed over before the walk
    // waits for the next, as on one thread.
    bool source_may_wait;
    // One thread: slots without a crew; jobs ahead_done to ahead_tested -
    // 1 are tested, the rest are tested together when the oldest of them
    // is handed over.
    uint64_t ahead_tested;
    // Several threads: the chunks from group_start on wait to be handed to
    // a worker as one job, the groups_posted-th, in groups[job %
    // slot_count].
    uint64_t group_start;
    uint64_t groups_posted;
    reader_group* groups;
};

namespace {

// --- Reading the source ----------------------------------------------------

size_t buffered(const ravelin_reader* reader)
{
    return reader->read_end - reader->read_start;
}

// Moves what is buffered (at most a part of a header) to the front.
void compact(ravelin_reader* reader)
{
    size_t left = buffered(reader);
    std::memmove(reader->read_buffer, reader->read_buffer + reader->read_start,
                 left);
    reader->read_start = 0;
    reader->read_end = left;
}

// Reads once more from the source behind what is buffered; false at the
// end of the source or on a failure (the walk's phase tells which).
bool refill(ravelin_reader* reader)
{
    if (reader->source_ended || reader->phase == walk_failed)
        return false;
    // The whole buffer for each read, but for a part of a header kept.
    if (buffered(reader) == 0 || reader->read_end == read_buffer_size)
        compact(reader);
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
    if (read_buffer_size - reader->read_start < want)
        compact(reader);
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

// Passes over n bytes: what is buffered, then by a skip of the source
// where it has one, else read and dropped. The count passed over.
uint64_t pass_bytes(ravelin_reader* reader, uint64_t n)
{
    size_t have = buffered(reader);
    size_t take = n < have ? static_cast<size_t>(n) : have;
    consume(reader, take);
    uint64_t done = take;
    if (done < n && !reader->source_ended && reader->phase != walk_failed) {
        int64_t skipped = skip_source(reader->source, n - done);
        if (skipped >= 0) {
            reader->offset += static_cast<uint64_t>(skipped);
            done += static_cast<uint64_t>(skipped);
            if (done < n)
                reader->source_ended = true;
        }
    }
    while (done < n) {
        if (buffered(reader) == 0 && !refill(reader))
            break;
        have = buffered(reader);
        take = n - done < have ? static_cast<size_t>(n - done) : have;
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
    if (kind == RAVELIN_EVENT_DAMAGE)
        reader->member_damaged = true;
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

// The open file ends here, closed by the chunk chunk_id at offset (0: a
// member, a cut or the end of the source), with status.
void push_file_end(ravelin_reader* reader, ravelin_status status,
                   uint32_t chunk_id, uint64_t offset)
{
    ravelin_event* event = push_event(reader, RAVELIN_EVENT_FILE_END, status,
                                      offset);
    event->chunk_id = chunk_id;
    event->file_size = reader->file_size;
    event->file_bytes = reader->file_bytes;
    reader->file = file_passed_over;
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
    return damage;
}

// A run of data chunks that belong to no file is reported once, when
// something else comes.
void report_orphans(ravelin_reader* reader)
{
    if (reader->orphan_count == 0)
        return;
    ravelin_event* event = push_event(reader, RAVELIN_EVENT_DAMAGE,
                                      RAVELIN_ERROR_DATA_WITHOUT_FILE,
                                      reader->orphan_offset);
    event->chunk_id = chunk_id_data;
    event->chunk_count = reader->orphan_count;
    reader->orphan_count = 0;
}

// A member that ends (at the next signature or at the end of the source)
// with no file entry chunk and no damage of its own stores nothing, and no
// writer makes one: its entry was lost (cut out, or damaged into a chunk
// of another kind).
void end_member(ravelin_reader* reader)
{
    if (!reader->member_has_entry && !reader->member_damaged)
        push_event(reader, RAVELIN_EVENT_DAMAGE, RAVELIN_ERROR_NO_FILE_ENTRY,
                   reader->member_offset);
}

// A file entry, a member, a cut or the end of the source closes the file
// before it: whole when all its bytes came, else shorter than its entry.
void end_open_file(ravelin_reader* reader, uint32_t chunk_id, uint64_t offset)
{
    if (reader->file == file_open)
        push_file_end(reader,
                      reader->file_bytes == reader->file_size
                          ? RAVELIN_OK
                          : RAVELIN_ERROR_FILE_SHORTER,
                      chunk_id, offset);
    reader->file = no_file;
}

// The source ends inside the chunk being handled, which is not a data
// chunk of the open file: the cut, then the file it closes. Nothing can be
// read after it.
void end_walk_cut(ravelin_reader* reader, uint32_t computed)
{
    report_orphans(reader);
    ravelin_event* event = push_chunk_event(reader, RAVELIN_EVENT_DAMAGE,
                                            RAVELIN_ERROR_TRUNCATED);
    event->computed_checksum = computed;
    event->expected_checksum = reader->header.payload_checksum;
    end_open_file(reader, 0, reader->header_offset);
    reader->phase = walk_over;
}

// Steps over the payload of the chunk being handled.
void pass_payload(ravelin_reader* reader)
{
    uint64_t got = pass_bytes(reader, reader->header.payload_size);
    if (got < reader->header.payload_size && reader->phase != walk_failed)
        end_walk_cut(reader, 0);
}

// --- Chunks ----------------------------------------------------------------

// The name a file entry payload holds. The packer writes name_length bytes
// at offset 10, the name and its closing zero byte, and payload_size = 10 +
// name_length; the name ends at its first zero byte. A name_length beyond
// the payload, or name_length bytes that do not end in a zero byte, is no
// entry a packer wrote (a data chunk whose chunk_id was damaged into 1,
// say): false.
bool find_entry_name(const uint8_t* payload, uint32_t payload_size,
                     uint32_t* name_length)
{
    uint32_t declared = load_le16(payload + 8);
    if (declared == 0 || declared > payload_size - file_entry_fixed_size)
        return false;
    const uint8_t* name = payload + file_entry_fixed_size;
    if (name[declared - 1] != 0)
        return false;
    *name_length = static_cast<uint32_t>(
        static_cast<const uint8_t*>(std::memchr(name, 0, declared)) - name);
    return true;
}

void handle_file_entry(ravelin_reader* reader)
{
    const chunk_header& header = reader->header;
    report_orphans(reader);
    reader->member_has_entry = true;
    push_chunk_event(reader, RAVELIN_EVENT_ENTRY_START, RAVELIN_OK);
    end_open_file(reader, chunk_id_file_entry, reader->header_offset);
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
    event->file_size = reader->file_size;
    event->name = reinterpret_cast<const char*>(reader->payload +
                                                file_entry_fixed_size);
    event->name_length = name_length;
}

// Whether a compressed chunk's sizes can belong to a block at all, judged
// before anything is read: a block holds 1 to 65536 bytes, and a payload
// longer than twice chunk_extra cannot expand to chunk_extra bytes (see
// largest_valid_payload). So no payload the reader takes in is longer than
// its buffer.
bool is_possible_block(const chunk_header& header)
{
    return header.chunk_extra >= 1 && header.chunk_extra <= block_size &&
           header.payload_size <= 2 * uint64_t{header.chunk_extra};
}
static_assert(2 * uint64_t{block_size} <= payload_buffer_size,
              "every possible compressed payload fits the payload buffer");

// Ends the open file as longer than its entry: the block of the chunk being
// handled would carry it past file_size. Nothing of the block is handed
// over.
void end_file_longer(ravelin_reader* reader, uint32_t block)
{
    end_file_with(reader, RAVELIN_ERROR_FILE_LONGER)->file_bytes =
        reader->file_bytes + block;
    pass_payload(reader);
}

// Tests got bytes of the payload of the data chunk header at payload: the
// checksum, then for a whole compressed payload that passes, its expansion
// into block. The same on the calling thread and on a worker.
block_outcome test_payload(const chunk_header& header, const uint8_t* payload,
                           size_t got, uint8_t* block)
{
    block_outcome outcome = {got,
                             adler32_accumulate(1, payload,
                                                static_cast<int32_t>(got)),
                             -1};
    if (header.chunk_options == method_compressed &&
        got == header.payload_size &&
        outcome.checksum == header.payload_checksum)
        outcome.expanded = decompress_block(payload, header.payload_size,
                                            block, header.chunk_extra);
    return outcome;
}

// The events of a tested data chunk of the open file (the one in
// reader->header): its damage, cut off or failing its checksum (a stored
// payload's bytes going with the damage, for a caller that keeps them) or
// failing to expand; else its block. A block of any size from 1 to 65536
// bytes is taken wherever it stands: a writer that sends what a pipe gave
// makes short blocks in the middle of a file, and only the file's size
// tells where it ends.
void deliver_block(ravelin_reader* reader, const block_outcome& outcome,
                   const uint8_t* payload, const uint8_t* expanded)
{
    const chunk_header& header = reader->header;
    bool cut = outcome.got < header.payload_size;
    if (cut || outcome.checksum != header.payload_checksum) {
        ravelin_event* event = end_file_with(
            reader,
            cut ? RAVELIN_ERROR_TRUNCATED : RAVELIN_ERROR_CHECKSUM_MISMATCH);
        event->computed_checksum = outcome.checksum;
        event->expected_checksum = header.payload_checksum;
        if (header.chunk_options == method_stored) {
            event->data = payload;
            event->length = outcome.got;
        }
        if (cut)
            reader->phase = walk_over;
        return;
    }
    uint32_t block = header.chunk_options == method_stored
                         ? header.payload_size
                         : header.chunk_extra;
    const uint8_t* bytes = payload;
    if (header.chunk_options == method_compressed) {
        if (outcome.expanded != static_cast<int32_t>(block)) {
            end_file_with(reader, RAVELIN_ERROR_DECOMPRESSION_FAILED);
            return;
        }
        bytes = expanded;
    }
    reader->file_bytes += block;
    ravelin_event* event = push_chunk_event(reader, RAVELIN_EVENT_DATA,
                                            RAVELIN_OK);
    event->data = bytes;
    event->length = block;
    event->file_size = reader->file_size;
    event->file_bytes = reader->file_bytes;
}

// Whether a data chunk of the open file, with room bytes of the file
// left, passes every judgement made from its header alone, so that only
// its payload's tests decide what becomes of it (the order of those
// judgements is judge_data_chunk's).
bool passes_header_tests(const chunk_header& header, uint32_t room)
{
    uint32_t method = header.chunk_options;
    if (method == method_stored)
        return header.payload_size >= 1 && header.payload_size <= room &&
               header.payload_size <= block_size;
    return method == method_compressed && is_possible_block(header) &&
           header.chunk_extra <= room;
}

void start_reading_ahead(ravelin_reader* reader);

// A data chunk of the open file, judged in this order: a file that already
// has all its bytes, the method, whether the sizes can be a block, room
// left in the file (all from the header, before the payload is read); then
// the payload's checksum, then the block's expansion.
void judge_data_chunk(ravelin_reader* reader)
{
    const chunk_header& header = reader->header;
    uint32_t method = header.chunk_options;
    uint32_t block = method == method_stored ? header.payload_size
                                             : header.chunk_extra;
    uint32_t room = reader->file_size - static_cast<uint32_t>(
                                            reader->file_bytes);
    if (room == 0) {
        end_file_longer(reader, block);
        return;
    }
    if (method != method_stored && method != method_compressed) {
        end_file_with(reader, RAVELIN_ERROR_UNKNOWN_METHOD);
        pass_payload(reader);
        return;
    }
    if (method == method_compressed && !is_possible_block(header)) {
        end_file_with(reader, RAVELIN_ERROR_DECOMPRESSION_FAILED);
        pass_payload(reader);
        return;
    }
    if (block > room) {
        end_file_longer(reader, block);
        return;
    }
    // A stored block is a block too: 1 to 65536 bytes.
    if (method == method_stored && (block == 0 || block > block_size)) {
        end_file_with(reader, RAVELIN_ERROR_DECOMPRESSION_FAILED);
        pass_payload(reader);
        return;
    }
    if (reader->slots != nullptr) {
        start_reading_ahead(reader);
        return;
    }
    size_t got = read_bytes(reader, reader->payload, header.payload_size);
    if (reader->phase == walk_failed)
        return;
    deliver_block(reader,
                  test_payload(header, reader->payload, got, reader->block),
                  reader->payload, reader->block);
}

// --- Reading ahead on several threads -----------------------------------

// Tests the chunks read ahead into slots first to end - 1 (at most
// reader_batch_size), as test_payload would one by one: their checksums,
// then the blocks that pass in one call of ravelin_decompress_blocks.
void test_chunks(ravelin_reader* reader, uint64_t first, uint64_t end)
{
    const void* inputs[reader_batch_size] = {};
    uint32_t lengths[reader_batch_size] = {};
    void* outputs[reader_batch_size] = {};
    uint32_t capacities[reader_batch_size] = {};
    int32_t results[reader_batch_size] = {};
    block_outcome* outcomes[reader_batch_size];
    size_t count = 0;
    for (uint64_t job = first; job < end; ++job) {
        reader_slot* slot = &reader->slots[job % reader->slot_count];
        const chunk_header& header = slot->header;
        block_outcome* outcome = &slot->outcome;
        outcome->checksum = adler32_accumulate(
            1, slot->payload, static_cast<int32_t>(outcome->got));
        outcome->expanded = -1;
        if (header.chunk_options != method_compressed ||
            outcome->got != header.payload_size ||
            outcome->checksum != header.payload_checksum)
            continue;
        inputs[count] = slot->payload;
        lengths[count] = header.payload_size;
        outputs[count] = slot->block;
        capacities[count] = header.chunk_extra;
        outcomes[count] = outcome;
        ++count;
    }
    ravelin_decompress_blocks(count, inputs, lengths, outputs, capacities,
                              results);
    for (size_t i = 0; i < count; ++i)
        outcomes[i]->expanded = results[i];
}

// A worker's job: the tests of the chunks of its group.
void test_group(void* context, uint64_t job, uint32_t)
{
    ravelin_reader* reader = static_cast<ravelin_reader*>(context);
    const reader_group& group = reader->groups[job % reader->slot_count];
    test_chunks(reader, group.first, group.first + group.count);
}

// Hands the chunks read ahead and not yet handed to a worker to one, as
// one job.
void post_group(ravelin_reader* reader)
{
    if (reader->group_start == reader->ahead_posted)
        return;
    uint64_t job = reader->groups_posted++;
    reader_group* group = &reader->groups[job % reader->slot_count];
    group->first = reader->group_start;
    group->count = static_cast<uint32_t>(reader->ahead_posted -
                                         reader->group_start);
    for (uint64_t i = group->first; i < reader->ahead_posted; ++i)
        reader->slots[i % reader->slot_count].group = job;
    reader->group_start = reader->ahead_posted;
    post_job(reader->crew);
}

// Reads the payload of the chunk whose header is in reader->header into a
// free slot and hands it to a worker. A block that fills the file, or is
// cut off, is the last read ahead.
void post_ahead(ravelin_reader* reader)
{
    reader_slot* slot =
        &reader->slots[reader->ahead_posted % reader->slot_count];
    slot->header = reader->header;
    slot->header_offset = reader->header_offset;
    size_t got = read_bytes(reader, slot->payload,
                            reader->header.payload_size);
    // A source that fails ends the walk once the chunks before it are
    // handed over; this one gives no event, as on one thread.
    if (reader->phase == walk_failed) {
        reader->ahead_open = false;
        return;
    }
    slot->outcome.got = got;
    uint32_t block = reader->header.chunk_options == method_stored
                         ? reader->header.payload_size
                         : reader->header.chunk_extra;
    reader->ahead_file_bytes += block;
    if (got < reader->header.payload_size ||
        reader->ahead_file_bytes >= reader->file_size)
        reader->ahead_open = false;
    ++reader->ahead_posted;
    if (reader->crew != nullptr &&
        (reader->ahead_posted - reader->group_start == reader_group_size ||
         !reader->ahead_open))
        post_group(reader);
}

// Reads ahead while there is a free slot and the next chunk is a data
// chunk of the open file that passes its header's tests; anything else
// stays in the buffer for the walk, once everything read ahead is handed
// over.
// Whether reading ahead stopped for want of a free slot alone: false when
// the next chunk cannot be read ahead (now, or at all).
bool read_ahead_more(ravelin_reader* reader)
{
    while (reader->ahead_open &&
           reader->ahead_posted - reader->ahead_done < reader->slot_count) {
        if (reader->source_may_wait && buffered(reader) < chunk_header_size)
            return false;
        size_t have = look_ahead(reader, chunk_header_size);
        if (reader->phase == walk_failed || have < chunk_header_size) {
            reader->ahead_open = false;
            return false;
        }
        chunk_header next =
            decode_chunk_header(reader->read_buffer + reader->read_start);
        if (reader->source_may_wait &&
            buffered(reader) < chunk_header_size + uint64_t{next.payload_size})
            return false;
        uint32_t room = reader->file_size -
                        static_cast<uint32_t>(reader->ahead_file_bytes);
        if (next.chunk_id != chunk_id_data ||
            !passes_header_tests(next, room)) {
            reader->ahead_open = false;
            return false;
        }
        reader->header = next;
        reader->header_offset = reader->offset;
        consume(reader, chunk_header_size);
        post_ahead(reader);
    }
    return reader->ahead_open;
}

// Reads ahead as read_ahead_more does; a group left short goes to a worker
// at once unless the slots that free up will fill it.
void top_up_ahead(ravelin_reader* reader)
{
    if (!read_ahead_more(reader) && reader->crew != nullptr)
        post_group(reader);
}

// The data chunk in reader->header passed its header's tests: it and the
// ones that follow it are read ahead.
void start_reading_ahead(ravelin_reader* reader)
{
    reader->ahead_file_bytes = reader->file_bytes;
    reader->ahead_open = true;
    post_ahead(reader);
    top_up_ahead(reader);
}

// One thread: tests every chunk read ahead and not yet tested.
void test_batch(ravelin_reader* reader)
{
    test_chunks(reader, reader->ahead_tested, reader->ahead_posted);
    reader->ahead_tested = reader->ahead_posted;
}

// Waits for the oldest chunk read ahead and makes it the chunk being
// handled; tested, unless only its header and the bytes that came are
// wanted (it is dropped).
reader_slot* take_ahead(ravelin_reader* reader, bool tested = true)
{
    uint64_t job = reader->ahead_done++;
    if (reader->crew != nullptr) {
        // Its group may still be short, waiting for slots to fill it.
        if (job >= reader->group_start)
            post_group(reader);
        wait_for_job(reader->crew,
                     reader->slots[job % reader->slot_count].group);
    } else if (job >= reader->ahead_tested) {
        if (tested)
            test_batch(reader);
        else
            reader->ahead_tested = job + 1;
    }
    reader_slot* slot = &reader->slots[job % reader->slot_count];
    reader->header = slot->header;
    reader->header_offset = slot->header_offset;
    return slot;
}

// The chunks read ahead after the open file ended (damage, or the caller
// passing over it): passed over in silence, as they would have been had
// they not been read yet; but one cut off by the source's end is that cut.
void drop_ahead(ravelin_reader* reader)
{
    reader->ahead_open = false;
    while (reader->ahead_done < reader->ahead_posted) {
        reader_slot* slot = take_ahead(reader, false);
        if (slot->outcome.got < slot->header.payload_size)
            end_walk_cut(reader, 0);
    }
}

// Hands over the oldest chunk read ahead, after reading ahead into the
// slots that are free.
void hand_over_ahead(ravelin_reader* reader)
{
    top_up_ahead(reader);
    reader_slot* slot = take_ahead(reader);
    deliver_block(reader, slot->outcome, slot->payload, slot->block);
    if (reader->file != file_open)
        drop_ahead(reader);
}

bool has_ahead(const ravelin_reader* reader)
{
    return reader->ahead_done < reader->ahead_posted;
}

// The slots, and for threads of 2 or more the crew; false when any
// cannot be had.
bool start_reader_workers(ravelin_reader* reader, uint32_t threads)
{
    reader->slot_count =
        threads > 1 ? threads * reader_slots_per_thread : reader_batch_size;
    reader->slots = static_cast<reader_slot*>(
        std::calloc(reader->slot_count, sizeof(reader_slot)));
    if (reader->slots == nullptr)
        return false;
    for (uint32_t i = 0; i < reader->slot_count; ++i) {
        reader->slots[i].payload =
            static_cast<uint8_t*>(std::malloc(payload_buffer_size));
        reader->slots[i].block = static_cast<uint8_t*>(std::malloc(block_size));
        if (reader->slots[i].payload == nullptr ||
            reader->slots[i].block == nullptr)
            return false;
    }
    if (threads == 1)
        return true;
    reader->groups = static_cast<reader_group*>(
        std::calloc(reader->slot_count, sizeof(reader_group)));
    if (reader->groups == nullptr)
        return false;
    reader->crew = start_crew(threads, reader->slot_count, test_group, reader);
    return reader->crew != nullptr;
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

// One step of the walk where a chunk header should begin: a signature (a
// joined archive), the end, a cut header, or a chunk.
void read_chunk(ravelin_reader* reader)
{
    uint64_t at = reader->offset;
    size_t have = look_ahead(reader, chunk_header_size);
    if (reader->phase == walk_failed)
        return;
    const uint8_t* bytes = reader->read_buffer + reader->read_start;
    if (have == 0 || (have >= signature_size &&
                      std::memcmp(bytes, archive_signature,
                                  signature_size) == 0)) {
        report_orphans(reader);
        end_open_file(reader, 0, at);
        end_member(reader);
        if (have == 0) {
            reader->phase = walk_over;
            return;
        }
        consume(reader, signature_size);
        ++reader->member;
        reader->member_offset = at;
        reader->member_has_entry = false;
        reader->member_damaged = false;
        push_event(reader, RAVELIN_EVENT_MEMBER, RAVELIN_OK, at);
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
        // What was read ahead comes first, a failure of the source after
        // it: on one thread its events came before the failing read.
        if (has_ahead(reader)) {
            hand_over_ahead(reader);
            continue;
        }
        if (reader->phase == walk_signature) {
            read_signature(reader);
        } else if (reader->phase == walk_chunks) {
            // An empty file is whole as soon as the caller has seen it.
            if (reader->file == file_open && reader->file_size == 0) {
                push_file_end(reader, RAVELIN_OK, 0, reader->offset);
                reader->file = no_file;  // its data chunks are damage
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

// Ends the workers, once they finish what they hold, and frees their
// slots; the walk goes on, if at all, on the calling thread.
void stop_reader_workers(ravelin_reader* reader)
{
    stop_crew(reader->crew);
    for (uint32_t i = 0; reader->slots != nullptr && i < reader->slot_count;
         ++i) {
        std::free(reader->slots[i].payload);
        std::free(reader->slots[i].block);
    }
    std::free(reader->slots);
    std::free(reader->groups);
    reader->crew = nullptr;
    reader->slots = nullptr;
    reader->groups = nullptr;
    reader->slot_count = 0;
}

void release_reader(ravelin_reader* reader)
{
    stop_reader_workers(reader);
    std::free(reader->read_buffer);
    std::free(reader->payload);
    std::free(reader->block);
    std::free(reader);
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
    if (source == nullptr || reader == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    *reader = nullptr;
    // Every thread gets its slots up front: a count beyond this is a
    // caller's mistake, not a wish for that many.
    if (options != nullptr && options->threads > RAVELIN_MOST_THREADS)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    // calloc, as every object of the library: no C++ runtime is needed.
    // All zero is the state before the signature.
    ravelin_reader* made =
        static_cast<ravelin_reader*>(std::calloc(1, sizeof(ravelin_reader)));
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
    made->source_may_wait = source_may_wait(source);
    made->phase = walk_signature;
    made->file = no_file;
    made->walk_result = RAVELIN_END;
    uint32_t threads =
        resolve_thread_count(options == nullptr ? 0 : options->threads,
                             most_useful_reader_threads);
    // Threads that cannot be had leave the work to the calling thread,
    // which gives the same events.
    if (!start_reader_workers(made, threads)) {
        stop_reader_workers(made);
        if (threads > 1 && !start_reader_workers(made, 1))
            stop_reader_workers(made);
    }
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
        // Judged as the caller gets it: what a skip dropped unseen is not
        // the walk's result.
        bool damage = event->kind == RAVELIN_EVENT_DAMAGE ||
                      (event->kind == RAVELIN_EVENT_FILE_END &&
                       event->status != RAVELIN_OK);
        if (damage && reader->walk_result == RAVELIN_END)
            reader->walk_result = event->status;
        return RAVELIN_OK;
    }
    *event = ravelin_event();
    if (reader->phase == walk_failed) {
        event->kind = RAVELIN_EVENT_NONE;
        return RAVELIN_ERROR_READ;
    }
    event->kind = RAVELIN_EVENT_END;
    event->status = reader->walk_result;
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
    // What was read ahead of it is passed over too.
    if (reader->slots != nullptr)
        drop_ahead(reader);
    return RAVELIN_OK;
}

void ravelin_reader_free(ravelin_reader* reader)
{
    if (reader != nullptr)
        release_reader(reader);
}

}  // extern "C"
