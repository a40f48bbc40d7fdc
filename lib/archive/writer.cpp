// The archive writer: one input into the signature, a file entry chunk and
// one data chunk for every block of up to 65536 bytes.
#include "lib/archive/chunks.h"
#include "lib/archive/crew.h"
#include "lib/archive/format.h"
#include "lib/archive/stream.h"
#include "lib/codec/codec.h"
#include "ravelin/archive.h"

#include <cstdlib>
#include <cstring>

// The library's internals (lib/archive, lib/codec) by their own names.
using namespace ravelin;

namespace {

enum writer_state { writer_created, writer_started, writer_finished,
                    writer_failed };

// A block on its way through a worker: its input, copied from the caller
// or read by the caller or the worker, and the finished data chunk, header
// and payload.
struct writer_slot {
    uint8_t* input;
    uint8_t* chunk;
    uint32_t length;
    uint32_t chunk_size;
    // A block the worker reads itself: block_size bytes at read_offset of
    // the regular file on read_fd (-1: the caller filled input); got is
    // what the read gave (-1: it failed). Only a whole block is
    // compressed: a shorter one (the file shrank) fails the gathering.
    int read_fd;
    uint64_t read_offset;
    int64_t got;
};

// Blocks in flight for every worker: enough that the workers go on while
// the one thread that gathers in order is off its processor (on a machine
// shared with other work, 8 took about three quarters of the wall time
// of 3 on 15 threads: bench/README.md, "End to end"), few enough that
// memory (about 130 KiB a block) stays a small constant.
constexpr uint32_t slots_per_thread = 8;

}  // namespace

struct ravelin_writer {
    ravelin_sink* sink;
    int32_t level;
    char* name;
    uint32_t name_length;
    uint32_t file_size;
    writer_state state;
    // The block being filled from the input.
    uint8_t* block;
    uint32_t block_fill;
    // Chunks gathered for the sink: at most write_batch_size - 1 bytes
    // (and the signature) wait before a chunk is added, so one chunk of the
    // largest kind always fits behind them.
    uint8_t* batch;
    uint32_t batch_fill;
    uint64_t bytes_in;
    uint64_t bytes_out;
    // size_unknown: the sink's offset of the signature, where the patch of
    // the file entry is counted from.
    bool size_unknown;
    uint64_t sink_start;
    uint64_t bytes_gathered;  // input bytes of the chunks in bytes_out
    bool first_batch_out;
    // One thread: the blocks compress here, with this compressor.
    ravelin_compressor* compressor;
    // Several threads: the blocks compress on the crew's workers, in
    // slots[job % slot_count], each worker with its own compressor of
    // worker_compressors, and are gathered in order.
    ravelin_compressor** worker_compressors;
    uint32_t worker_count;
    work_crew* crew;
    writer_slot* slots;
    uint32_t slot_count;
    uint64_t jobs_posted;
    uint64_t jobs_gathered;
    // The workers read the blocks of a regular-file source through a
    // descriptor of the writer's own, open until finish (or release): the
    // caller may close its own once write_from returns. -1: none.
    int read_copy;
};

namespace {

// Ends the workers, once they finish what they hold, and frees their
// slots; the writer goes on, if at all, on the calling thread.
void stop_workers(ravelin_writer* writer)
{
    stop_crew(writer->crew);
    for (uint32_t i = 0; writer->slots != nullptr && i < writer->slot_count;
         ++i) {
        std::free(writer->slots[i].input);
        std::free(writer->slots[i].chunk);
    }
    std::free(writer->slots);
    for (uint32_t i = 0; writer->worker_compressors != nullptr &&
                         i < writer->worker_count;
         ++i)
        ravelin_compressor_free(writer->worker_compressors[i]);
    std::free(writer->worker_compressors);
    writer->crew = nullptr;
    writer->slots = nullptr;
    writer->slot_count = 0;
    writer->worker_compressors = nullptr;
    writer->worker_count = 0;
}

void release_writer(ravelin_writer* writer)
{
    stop_workers(writer);
    ravelin_compressor_free(writer->compressor);
    close_descriptor(writer->read_copy);
    std::free(writer->name);
    std::free(writer->block);
    std::free(writer->batch);
    std::free(writer);
}

ravelin_status check_options(const ravelin_writer_options* options)
{
    if (!is_compression_level(options->level))
        return RAVELIN_ERROR_BAD_LEVEL;
    // The reader ends a name at its first zero byte and needs at least one
    // byte before it.
    if (options->name == nullptr || options->name_length == 0 ||
        options->name_length > longest_stored_name ||
        std::memchr(options->name, 0, options->name_length) != nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (options->file_size > largest_file_size)
        return RAVELIN_ERROR_INPUT_TOO_LARGE;
    // Each thread is started and given slots before any work: a count
    // beyond this is a caller's mistake, not a wish for that many.
    if (options->threads > RAVELIN_MOST_THREADS)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    return RAVELIN_OK;
}

// Hands everything gathered to the sink; a failure ends the writer.
ravelin_status flush_batch(ravelin_writer* writer)
{
    ravelin_status status = write_sink(writer->sink, writer->batch,
                                       writer->batch_fill);
    writer->batch_fill = 0;
    if (status != RAVELIN_OK)
        writer->state = writer_failed;
    return status;
}

// Counts a chunk of chunk_size bytes (from input bytes of the file) just
// placed at the end of the batch, and flushes a full batch. The first
// batch goes out at 64 KiB, so that a sink that fails shows it within the
// first block; later ones gather a larger batch, for fewer writes.
ravelin_status gather_chunk(ravelin_writer* writer, uint32_t chunk_size,
                            uint32_t input)
{
    writer->batch_fill += chunk_size;
    writer->bytes_out += chunk_size;
    writer->bytes_gathered += input;
    uint32_t limit =
        writer->first_batch_out ? write_batch_size : first_batch_size;
    if (writer->batch_fill >= limit) {
        writer->first_batch_out = true;
        return flush_batch(writer);
    }
    return RAVELIN_OK;
}

// The data chunk, header and payload, of n bytes at data into out: its
// size. Compressed from 32 bytes on, also when that is not shorter;
// stored below.
uint32_t make_data_chunk(ravelin_compressor* compressor, const uint8_t* data,
                         uint32_t n, uint8_t* out)
{
    uint8_t* payload = out + chunk_header_size;
    uint32_t payload_size = n;
    uint32_t method = method_stored;
    if (n >= stored_block_limit) {
        // n is at most block_size and the payload has the room of
        // largest_data_chunk, so the compressor takes the call.
        const int32_t length = static_cast<int32_t>(n);
        payload_size = static_cast<uint32_t>(ravelin_compressor_compress(
            compressor, data, length, payload,
            RAVELIN_COMPRESS_BOUND(length)));
        method = method_compressed;
    } else {
        std::memcpy(payload, data, n);
    }
    uint32_t checksum = adler32_accumulate(
        1, payload, static_cast<int32_t>(payload_size));
    encode_chunk_header({chunk_id_data, method, payload_size, checksum, n},
                        out);
    return chunk_header_size + payload_size;
}

// A worker's job: the block in its slot into its data chunk.
void compress_slot(void* context, uint64_t job, uint32_t worker)
{
    ravelin_writer* writer = static_cast<ravelin_writer*>(context);
    writer_slot* slot = &writer->slots[job % writer->slot_count];
    if (slot->read_fd >= 0) {
        slot->got = read_file_at(slot->read_fd, slot->input, block_size,
                                 slot->read_offset);
        if (slot->got != block_size)
            return;
        slot->length = block_size;
    }
    slot->chunk_size = make_data_chunk(writer->worker_compressors[worker],
                                       slot->input, slot->length, slot->chunk);
}

// Waits for the oldest block in flight and gathers its chunk.
ravelin_status gather_oldest(ravelin_writer* writer)
{
    uint64_t job = writer->jobs_gathered++;
    wait_for_job(writer->crew, job);
    const writer_slot& slot = writer->slots[job % writer->slot_count];
    if (slot.read_fd >= 0 && slot.got != block_size) {
        writer->state = writer_failed;
        return RAVELIN_ERROR_READ;
    }
    std::memcpy(writer->batch + writer->batch_fill, slot.chunk,
                slot.chunk_size);
    return gather_chunk(writer, slot.chunk_size, slot.length);
}

// Gathers every block in flight, in order, flushing full batches as one
// thread would have; stops at a failed write.
ravelin_status gather_all(ravelin_writer* writer)
{
    while (writer->jobs_gathered < writer->jobs_posted) {
        ravelin_status status = gather_oldest(writer);
        if (status != RAVELIN_OK)
            return status;
    }
    return RAVELIN_OK;
}

// One block of n bytes at data: compressed here, or copied to a free slot
// for a worker once the oldest block in flight has been gathered.
ravelin_status add_block(ravelin_writer* writer, const uint8_t* data,
                         uint32_t n)
{
    if (writer->crew == nullptr) {
        uint32_t size = make_data_chunk(writer->compressor, data, n,
                                        writer->batch + writer->batch_fill);
        return gather_chunk(writer, size, n);
    }
    if (writer->jobs_posted - writer->jobs_gathered == writer->slot_count) {
        ravelin_status status = gather_oldest(writer);
        if (status != RAVELIN_OK)
            return status;
    }
    writer_slot* slot = &writer->slots[writer->jobs_posted % writer->slot_count];
    std::memcpy(slot->input, data, n);
    slot->length = n;
    slot->read_fd = -1;
    writer->jobs_posted = post_job(writer->crew) + 1;
    return RAVELIN_OK;
}

// Where the next bytes of the input go: on several threads, a block begun
// at a block boundary is read straight into the slot of its job, once the
// oldest block in flight has left that slot; else into writer->block.
ravelin_status block_to_fill(ravelin_writer* writer, uint8_t** target,
                             bool* in_slot)
{
    *in_slot = writer->crew != nullptr && writer->block_fill == 0;
    if (!*in_slot) {
        *target = writer->block + writer->block_fill;
        return RAVELIN_OK;
    }
    if (writer->jobs_posted - writer->jobs_gathered == writer->slot_count) {
        ravelin_status status = gather_oldest(writer);
        if (status != RAVELIN_OK)
            return status;
    }
    *target = writer->slots[writer->jobs_posted % writer->slot_count].input;
    return RAVELIN_OK;
}

// Reads up to length bytes from source into blocks, as many reads as it
// takes, until length or the end of the source; every block that fills is
// handed on as ravelin_writer_write hands it on. *got counts the bytes
// read, a failed read included what came before it. A block left partly
// filled in a slot is moved to writer->block, where the next call (or
// finish) expects it: at most one such copy a call.
ravelin_status read_blocks(ravelin_writer* writer, ravelin_source* source,
                           size_t length, size_t* got)
{
    uint8_t* target = nullptr;
    uint32_t filled = 0;  // bytes of the block read by this call at target
    bool in_slot = false;
    ravelin_status status = RAVELIN_OK;
    while (*got < length) {
        if (filled == 0) {
            status = block_to_fill(writer, &target, &in_slot);
            if (status != RAVELIN_OK)
                break;
        }
        uint32_t start = in_slot ? 0 : writer->block_fill;
        size_t room = block_size - start - filled;
        if (room > length - *got)
            room = length - *got;
        int64_t n = read_source(source, target + filled, room);
        if (n <= 0) {
            if (n < 0)
                status = RAVELIN_ERROR_READ;
            break;
        }
        filled += static_cast<uint32_t>(n);
        *got += static_cast<size_t>(n);
        if (start + filled < block_size)
            continue;
        filled = 0;
        if (in_slot) {
            writer_slot* slot =
                &writer->slots[writer->jobs_posted % writer->slot_count];
            slot->length = block_size;
            slot->read_fd = -1;
            writer->jobs_posted = post_job(writer->crew) + 1;
        } else {
            writer->block_fill = 0;
            status = add_block(writer, writer->block, block_size);
            if (status != RAVELIN_OK)
                break;
        }
    }
    if (filled > 0) {
        if (in_slot)
            std::memcpy(writer->block, target, filled);
        writer->block_fill += filled;
    }
    return status;
}

// read_blocks for a regular file on several threads: every whole block
// of the file within length, as large as the file is now, is read by its
// worker at its offset, so the calling thread only hands blocks out and
// gathers them, and never waits for a read. A block that comes short
// later (the file shrank) or whose read fails fails the gathering, as a
// write does. What lies past the last whole block of the file (its tail,
// or more bytes should it grow) is read by the calling thread; so is a
// file that claims no size (/proc files), whose reads must show their
// failure.
ravelin_status read_blocks_at(ravelin_writer* writer, ravelin_source* source,
                              size_t length, size_t* got)
{
    int fd = -1;
    uint64_t position = 0;
    uint64_t size = 0;
    if (writer->crew == nullptr || writer->block_fill > 0 ||
        !source_reads_at(source, &fd, &position, &size))
        return read_blocks(writer, source, length, got);
    // Another file than the one before: its blocks are gathered first.
    if (writer->read_copy >= 0 && !same_file(writer->read_copy, fd)) {
        ravelin_status status = gather_all(writer);
        if (status != RAVELIN_OK)
            return status;
        close_descriptor(writer->read_copy);
        writer->read_copy = -1;
    }
    if (writer->read_copy < 0)
        writer->read_copy = copy_descriptor(fd);
    if (writer->read_copy < 0)
        return read_blocks(writer, source, length, got);
    uint64_t in_file = size > position ? size - position : 0;
    uint64_t blocks = (in_file < length ? in_file : length) / block_size;
    for (uint64_t i = 0; i < blocks; ++i) {
        if (writer->jobs_posted - writer->jobs_gathered ==
            writer->slot_count) {
            ravelin_status status = gather_oldest(writer);
            if (status != RAVELIN_OK)
                return status;
        }
        writer_slot* slot =
            &writer->slots[writer->jobs_posted % writer->slot_count];
        slot->read_fd = writer->read_copy;
        slot->read_offset = position + i * block_size;
        writer->jobs_posted = post_job(writer->crew) + 1;
        *got += block_size;
    }
    // The position goes past the blocks handed out; a file that shrank
    // leaves it at its end, and its blocks fail later.
    if (*got > 0 && skip_source(source, *got) < 0)
        return RAVELIN_ERROR_READ;
    if (*got == length)
        return RAVELIN_OK;
    size_t more = 0;
    ravelin_status status = read_blocks(writer, source, length - *got, &more);
    *got += more;
    return status;
}

// The workers, their slots and the crew, for threads of 2 or more; false
// when any cannot be had.
bool start_workers(ravelin_writer* writer, uint32_t threads)
{
    writer->slot_count = threads * slots_per_thread;
    writer->slots = static_cast<writer_slot*>(
        std::calloc(writer->slot_count, sizeof(writer_slot)));
    if (writer->slots == nullptr)
        return false;
    for (uint32_t i = 0; i < writer->slot_count; ++i) {
        writer->slots[i].input = static_cast<uint8_t*>(std::malloc(block_size));
        writer->slots[i].chunk =
            static_cast<uint8_t*>(std::malloc(largest_data_chunk));
        if (writer->slots[i].input == nullptr ||
            writer->slots[i].chunk == nullptr)
            return false;
    }
    writer->worker_compressors = static_cast<ravelin_compressor**>(
        std::calloc(threads, sizeof(ravelin_compressor*)));
    if (writer->worker_compressors == nullptr)
        return false;
    writer->worker_count = threads;
    for (uint32_t i = 0; i < threads; ++i)
        if (ravelin_compressor_create(writer->level,
                                      &writer->worker_compressors[i]) !=
            RAVELIN_OK)
            return false;
    writer->crew = start_crew(threads, writer->slot_count, compress_slot,
                              writer);
    return writer->crew != nullptr;
}

// The file entry's payload at payload: file_size, four reserved zero
// bytes, name_length (the zero byte counted), the name and its zero byte;
// its header, under one checksum of that payload.
chunk_header encode_file_entry(const ravelin_writer* writer, uint8_t* payload)
{
    store_le32(payload + 0, writer->file_size);
    store_le32(payload + 4, 0);
    store_le16(payload + 8, writer->name_length + 1);
    std::memcpy(payload + file_entry_fixed_size, writer->name,
                writer->name_length);
    payload[file_entry_fixed_size + writer->name_length] = 0;
    uint32_t payload_size = file_entry_min_payload + writer->name_length;
    uint32_t checksum = adler32_accumulate(
        1, payload, static_cast<int32_t>(payload_size));
    return {chunk_id_file_entry, 0, payload_size, checksum, 0};
}

ravelin_status add_file_entry(ravelin_writer* writer)
{
    uint8_t* chunk = writer->batch + writer->batch_fill;
    chunk_header header = encode_file_entry(writer, chunk + chunk_header_size);
    encode_chunk_header(header, chunk);
    return gather_chunk(writer, chunk_header_size + header.payload_size, 0);
}

// Writes the file entry again, now with the size the input had, over the
// one sent with size 0 right behind the signature, and goes back to the
// end. The batch is empty by now and holds the entry on the way.
ravelin_status patch_file_entry(ravelin_writer* writer)
{
    writer->file_size = static_cast<uint32_t>(writer->bytes_in);
    chunk_header header =
        encode_file_entry(writer, writer->batch + chunk_header_size);
    encode_chunk_header(header, writer->batch);
    uint64_t entry = writer->sink_start + signature_size;
    ravelin_status status = seek_sink(writer->sink, entry);
    if (status == RAVELIN_OK)
        status = write_sink(writer->sink, writer->batch,
                            chunk_header_size + header.payload_size);
    if (status == RAVELIN_OK)
        status = seek_sink(writer->sink,
                           writer->sink_start + writer->bytes_out);
    if (status != RAVELIN_OK)
        writer->state = writer_failed;
    return status;
}

}  // namespace

extern "C" {

void ravelin_writer_options_init(ravelin_writer_options* options)
{
    if (options == nullptr)
        return;
    options->level = 2;
    options->name = nullptr;
    options->name_length = 0;
    options->file_size = 0;
    options->threads = 0;
    options->size_unknown = 0;
}

ravelin_status ravelin_writer_create(const ravelin_writer_options* options,
                                     ravelin_sink* sink,
                                     ravelin_writer** writer)
{
    if (options == nullptr || sink == nullptr || writer == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    *writer = nullptr;
    ravelin_status status = check_options(options);
    if (status != RAVELIN_OK)
        return status;
    if (options->size_unknown != 0 && tell_sink(sink) < 0)
        return RAVELIN_ERROR_NOT_SEEKABLE;
    // calloc, as every object of the library: no C++ runtime is needed.
    ravelin_writer* made =
        static_cast<ravelin_writer*>(std::calloc(1, sizeof(ravelin_writer)));
    if (made == nullptr)
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    made->read_copy = -1;
    made->name = static_cast<char*>(std::malloc(options->name_length));
    made->block = static_cast<uint8_t*>(std::malloc(block_size));
    made->batch = static_cast<uint8_t*>(std::malloc(write_buffer_size));
    if (made->name == nullptr || made->block == nullptr ||
        made->batch == nullptr) {
        release_writer(made);
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(made->name, options->name, options->name_length);
    made->sink = sink;
    made->level = options->level;
    made->name_length = static_cast<uint32_t>(options->name_length);
    made->size_unknown = options->size_unknown != 0;
    made->file_size = made->size_unknown
                          ? 0
                          : static_cast<uint32_t>(options->file_size);
    made->state = writer_created;
    // Threads that cannot be had leave the work to the calling thread,
    // which writes the same bytes.
    uint32_t threads = resolve_thread_count(options->threads, 0);
    if (threads > 1 && !start_workers(made, threads))
        stop_workers(made);
    if (made->crew == nullptr &&
        ravelin_compressor_create(made->level, &made->compressor) !=
            RAVELIN_OK) {
        release_writer(made);
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    }
    *writer = made;
    return RAVELIN_OK;
}

ravelin_status ravelin_writer_start(ravelin_writer* writer)
{
    if (writer == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (writer->state != writer_created)
        return RAVELIN_ERROR_OUT_OF_TURN;
    if (writer->size_unknown) {
        int64_t here = tell_sink(writer->sink);
        if (here < 0)
            return RAVELIN_ERROR_NOT_SEEKABLE;
        writer->sink_start = static_cast<uint64_t>(here);
    }
    std::memcpy(writer->batch, archive_signature, signature_size);
    writer->batch_fill = signature_size;
    writer->bytes_out = signature_size;
    writer->state = writer_started;
    return add_file_entry(writer);
}

ravelin_status ravelin_writer_write(ravelin_writer* writer, const void* data,
                                    size_t length)
{
    if (writer == nullptr || (data == nullptr && length > 0))
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (writer->state != writer_started)
        return RAVELIN_ERROR_OUT_OF_TURN;
    if (length > largest_file_size - writer->bytes_in)
        return RAVELIN_ERROR_INPUT_TOO_LARGE;
    writer->bytes_in += length;
    const uint8_t* rest = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ravelin_status status = RAVELIN_OK;
        if (writer->block_fill == 0 && length >= block_size) {
            // A whole block in the caller's bytes: compressed from there.
            status = add_block(writer, rest, block_size);
            rest += block_size;
            length -= block_size;
        } else {
            size_t room = block_size - writer->block_fill;
            size_t take = length < room ? length : room;
            std::memcpy(writer->block + writer->block_fill, rest, take);
            writer->block_fill += static_cast<uint32_t>(take);
            rest += take;
            length -= take;
            if (writer->block_fill == block_size) {
                writer->block_fill = 0;
                status = add_block(writer, writer->block, block_size);
            }
        }
        if (status != RAVELIN_OK)
            return status;
    }
    return RAVELIN_OK;
}

ravelin_status ravelin_writer_write_from(ravelin_writer* writer,
                                         ravelin_source* source,
                                         size_t length, size_t* taken)
{
    if (taken != nullptr)
        *taken = 0;
    if (writer == nullptr || source == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (writer->state != writer_started)
        return RAVELIN_ERROR_OUT_OF_TURN;
    if (length > largest_file_size - writer->bytes_in)
        return RAVELIN_ERROR_INPUT_TOO_LARGE;
    size_t got = 0;
    ravelin_status status = read_blocks_at(writer, source, length, &got);
    writer->bytes_in += got;
    if (taken != nullptr)
        *taken = got;
    return status;
}

ravelin_status ravelin_writer_finish(ravelin_writer* writer)
{
    if (writer == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (writer->state != writer_started)
        return RAVELIN_ERROR_OUT_OF_TURN;
    if (writer->block_fill > 0) {
        uint32_t n = writer->block_fill;
        writer->block_fill = 0;
        ravelin_status status = add_block(writer, writer->block, n);
        if (status != RAVELIN_OK)
            return status;
    }
    ravelin_status gathered = gather_all(writer);
    if (gathered != RAVELIN_OK)
        return gathered;
    close_descriptor(writer->read_copy);
    writer->read_copy = -1;
    if (writer->batch_fill > 0) {
        ravelin_status status = flush_batch(writer);
        if (status != RAVELIN_OK)
            return status;
    }
    if (writer->size_unknown) {
        ravelin_status status = patch_file_entry(writer);
        if (status != RAVELIN_OK)
            return status;
    }
    writer->state = writer_finished;
    if (writer->bytes_in < writer->file_size)
        return RAVELIN_ERROR_INPUT_SHORTER;
    if (writer->bytes_in > writer->file_size)
        return RAVELIN_ERROR_INPUT_LONGER;
    return RAVELIN_OK;
}

void ravelin_writer_counts(const ravelin_writer* writer, uint64_t* bytes_in,
                           uint64_t* bytes_out)
{
    if (bytes_in != nullptr)
        *bytes_in = writer == nullptr ? 0 : writer->bytes_in;
    if (bytes_out != nullptr)
        *bytes_out = writer == nullptr ? 0 : writer->bytes_out;
}

ravelin_status ravelin_writer_settle(ravelin_writer* writer)
{
    if (writer == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (writer->state != writer_started)
        return RAVELIN_ERROR_OUT_OF_TURN;
    return gather_all(writer);
}

void ravelin_writer_progress(const ravelin_writer* writer,
                             uint64_t* bytes_gathered)
{
    if (bytes_gathered != nullptr)
        *bytes_gathered = writer == nullptr ? 0 : writer->bytes_gathered;
}

void ravelin_writer_free(ravelin_writer* writer)
{
    if (writer != nullptr)
        release_writer(writer);
}

}  // extern "C"
