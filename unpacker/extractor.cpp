// The archive reader: walks the chunks of an archive by their payload_size
// and writes every stored file into the current working directory.
#include "unpacker/unpacker.h"

#include "archive/archive.h"
#include "codec/codec.h"
#include "unpacker/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t working_size = 65536;
constexpr size_t archive_buffer_size = 1 << 16;

// A level-2 match token of t bytes expands to at most 255 * t - 502 bytes,
// a level-1 one to at most 88 * t, a literal run to less than its size: no
// block expands to more than 255 times its length. decompress_block returns
// a signed 32-bit count, so nothing above INT32_MAX can come out either.
constexpr uint64_t largest_expansion = 255;
constexpr uint64_t largest_block_result = 0x7FFFFFFF;

struct growable_buffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
};

// Holds a file entry payload or one piece of a stored data chunk.
uint8_t working_buffer[working_size];

struct extractor {
    FILE* archive = nullptr;
    uint32_t archive_size = 0;
    uint32_t chunk_position = 0;
    uint8_t* working = working_buffer;
    growable_buffer compressed_buffer;
    growable_buffer block_buffer;
    std::string output_name;
    FILE* output_file = nullptr;  // a file is open when this is set
    uint32_t entry_size = 0;
    uint32_t bytes_extracted = 0;  // counted towards the progress line
    uint32_t bytes_written = 0;    // actually written to the output file
    int32_t progress_marks = 0;
    bool all_whole = true;  // every stored file came out whole so far
};

void print_text(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void print_checksum_line(uint32_t computed, uint32_t expected)
{
    std::printf("Got %08lX Expecting %08lX\n",
                static_cast<unsigned long>(computed),
                static_cast<unsigned long>(expected));
    std::fflush(stdout);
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

// Payload bytes the archive still holds past the current chunk's header.
uint32_t payload_room(const extractor& state)
{
    uint64_t payload_start = uint64_t{state.chunk_position} + chunk_header_size;
    if (payload_start >= state.archive_size)
        return 0;
    return static_cast<uint32_t>(state.archive_size - payload_start);
}

uint32_t smaller(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Closes the output file after an error; what it holds stays on disk.
void abandon_file(extractor* state)
{
    if (state->output_file != nullptr)
        std::fclose(state->output_file);
    state->output_file = nullptr;
    state->output_name.clear();
    state->all_whole = false;
}

void report_and_abandon(extractor* state, const char* line)
{
    std::puts(line);
    std::fflush(stdout);
    abandon_file(state);
}

void report_write_failure(extractor* state)
{
    std::printf("\nError: writing %s failed. Skipped.\n",
                state->output_name.c_str());
    std::fflush(stdout);
    abandon_file(state);
}

// Closes a file that was written without error so far, checking the close
// and the count of bytes against the entry's file_size.
void finish_file(extractor* state)
{
    if (state->output_file == nullptr)
        return;
    FILE* file = state->output_file;
    state->output_file = nullptr;
    if (std::fclose(file) != 0) {
        report_write_failure(state);
        return;
    }
    if (state->bytes_written < state->entry_size) {
        std::printf("\nError: file %s is incomplete (%u of %u bytes).\n",
                    state->output_name.c_str(), state->bytes_written,
                    state->entry_size);
        std::fflush(stdout);
        state->all_whole = false;
    }
    state->output_name.clear();
}

bool write_output(extractor* state, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return true;
    if (std::fwrite(data, 1, length, state->output_file) != length)
        return false;
    state->bytes_written += length;
    return true;
}

void update_progress(extractor* state)
{
    int32_t marks = static_cast<int32_t>(
        progress_target(state->bytes_extracted, state->entry_size));
    for (int32_t i = state->progress_marks; i < marks; ++i)
        std::putchar('#');
    std::fflush(stdout);
    state->progress_marks = marks;
}

// The name stored in a file entry payload of length bytes, cut to its last
// component after a slash or a backslash (on Windows also a colon), so that
// the file lands in the current directory.
std::string entry_output_name(const uint8_t* payload, uint32_t length)
{
    uint32_t limit = smaller(load_le16(payload + 8), length - file_entry_fixed_size);
    const char* name = reinterpret_cast<const char*>(payload + file_entry_fixed_size);
    const void* zero = std::memchr(name, 0, limit);
    uint32_t name_length = zero == nullptr
                               ? limit
                               : static_cast<uint32_t>(
                                     static_cast<const char*>(zero) - name);
    uint32_t start = 0;
    for (uint32_t i = 0; i < name_length; ++i)
        if (is_name_separator(name[i]))
            start = i + 1;
    return std::string(name + start, name_length - start);
}

// Creates the output file; an existing name of any kind (a dangling link
// included) is refused, never opened.
void create_output(extractor* state, const std::string& name)
{
    state->bytes_extracted = 0;
    state->bytes_written = 0;
    state->progress_marks = 0;
    bool already_exists = false;
    FILE* file = create_new_file(name.c_str(), &already_exists);
    // Blocks are written whole, up to 65536 bytes at once: unbuffered, each
    // goes out in one write without a copy through the stream's buffer.
    if (file != nullptr)
        std::setvbuf(file, nullptr, _IONBF, 0);
    if (file == nullptr) {
        const char* format = already_exists
                                 ? "File %s already exists. Skipped.\n"
                                 : "Can't create file %s. Skipped.\n";
        std::printf(format, name.c_str());
        std::fflush(stdout);
        state->all_whole = false;
        return;
    }
    state->output_file = file;
    state->output_name = name;
    print_text("\n");
    start_progress_line(name.c_str());
}

// False when the entry fails its checksum test, which ends the walk.
bool handle_file_entry(extractor* state, const chunk_header& header)
{
    if (header.payload_size < file_entry_min_payload ||
        header.payload_size > file_entry_max_payload)
        return true;
    print_text("\n");
    finish_file(state);

    // Only bytes read count: a cut-off payload fails its checksum test.
    uint32_t length = header.payload_size;
    size_t got = std::fread(state->working, 1, length, state->archive);
    uint32_t checksum = adler32_accumulate(1, state->working,
                                           static_cast<int32_t>(got));
    if (got < length || checksum != header.payload_checksum) {
        std::puts("\nError: checksum mismatch!");
        print_checksum_line(checksum, header.payload_checksum);
        return false;
    }
    state->entry_size = load_le32(state->working);
    create_output(state, entry_output_name(state->working, length));
    return true;
}

void handle_stored_chunk(extractor* state, const chunk_header& header)
{
    state->bytes_extracted += header.payload_size;
    uint32_t checksum = 1;
    uint32_t remaining = header.payload_size;
    while (remaining > 0) {
        size_t got = std::fread(state->working, 1,
                                smaller(remaining, working_size),
                                state->archive);
        if (got == 0)
            break;
        if (!write_output(state, state->working, static_cast<uint32_t>(got))) {
            report_write_failure(state);
            return;
        }
        checksum = adler32_accumulate(checksum, state->working,
                                      static_cast<int32_t>(got));
        remaining -= static_cast<uint32_t>(got);
    }
    if (checksum != header.payload_checksum) {
        report_and_abandon(state, "\nError: checksum mismatch. Aborted.");
        print_checksum_line(checksum, header.payload_checksum);
        return;
    }
    update_progress(state);
}

// What decompress_block produced, or 0 when it cannot produce chunk_extra
// bytes; -1 when the block buffer could not be obtained.
int64_t expand_block(extractor* state, uint32_t length, uint32_t chunk_extra)
{
    if (chunk_extra == 0 || chunk_extra > largest_block_result ||
        chunk_extra > largest_expansion * length)
        return 0;
    if (!reserve_buffer(&state->block_buffer, chunk_extra))
        return -1;
    return decompress_block(state->compressed_buffer.data, length,
                            state->block_buffer.data, chunk_extra);
}

void handle_compressed_chunk(extractor* state, const chunk_header& header)
{
    // A payload longer than the archive holds is cut off where it ends and
    // fails its checksum test, whatever the bytes that came.
    uint32_t length = smaller(header.payload_size, payload_room(*state));
    if (!reserve_buffer(&state->compressed_buffer, length)) {
        report_and_abandon(state, "\nError: not enough memory. Skipped.");
        return;
    }
    uint32_t got = static_cast<uint32_t>(
        std::fread(state->compressed_buffer.data, 1, length, state->archive));
    uint32_t checksum = adler32_accumulate(1, state->compressed_buffer.data,
                                           static_cast<int32_t>(got));
    state->bytes_extracted += header.chunk_extra;
    if (got < header.payload_size || checksum != header.payload_checksum) {
        report_and_abandon(state, "\nError: checksum mismatch. Skipped.");
        print_checksum_line(checksum, header.payload_checksum);
        return;
    }
    int64_t produced = expand_block(state, got, header.chunk_extra);
    if (produced < 0) {
        report_and_abandon(state, "\nError: not enough memory. Skipped.");
        return;
    }
    if (produced != header.chunk_extra) {
        report_and_abandon(state, "\nError: decompression failed. Skipped.");
        return;
    }
    if (!write_output(state, state->block_buffer.data, header.chunk_extra)) {
        report_write_failure(state);
        return;
    }
    update_progress(state);
}

void handle_data_chunk(extractor* state, const chunk_header& header)
{
    if (state->output_file == nullptr || state->entry_size == 0)
        return;
    uint32_t method = header.chunk_options;
    if (method == method_stored) {
        handle_stored_chunk(state, header);
    } else if (method == method_compressed) {
        handle_compressed_chunk(state, header);
    } else {
        std::printf("\nError: unknown compression method (%d)\n",
                    static_cast<int>(method));
        std::fflush(stdout);
        abandon_file(state);
    }
}

// Position of the chunk after the current one; false when the header's
// payload_size carries it past what 32-bit positions reach.
bool next_chunk_position(const extractor& state, const chunk_header& header,
                         uint32_t* next)
{
    uint64_t position = uint64_t{state.chunk_position} + chunk_header_size +
                        header.payload_size;
    if (position > 0xFFFFFFFFu)
        return false;
    *next = static_cast<uint32_t>(position);
    return true;
}

// The walk from the first chunk on; false when a file entry chunk failed
// its checksum test.
bool walk_chunks(extractor* state)
{
    for (;;) {
        long position = std::ftell(state->archive);
        if (position < 0 || static_cast<uint64_t>(position) >= state->archive_size)
            return true;
        state->chunk_position = static_cast<uint32_t>(position);
        chunk_header header;
        if (!get_chunk_header(state->archive, &header))
            return true;  // cut off inside a header: the archive ends here
        if (header.chunk_id == chunk_id_file_entry) {
            if (!handle_file_entry(state, header))
                return false;
        } else if (header.chunk_id == chunk_id_data) {
            handle_data_chunk(state, header);
        }
        uint32_t next;
        if (!next_chunk_position(*state, header, &next))
            return true;
        // After a payload read to its end the stream already stands there;
        // a seek would throw away the stream's buffer.
        if (std::ftell(state->archive) != static_cast<long>(next) &&
            std::fseek(state->archive, static_cast<long>(next), SEEK_SET) != 0)
            return true;
    }
}

uint32_t measure_archive(FILE* archive)
{
    std::fseek(archive, 0, SEEK_END);
    long size = std::ftell(archive);
    std::fseek(archive, 0, SEEK_SET);
    return size < 0 ? 0 : static_cast<uint32_t>(size);
}

}  // namespace

int extract_archive(const char* archive_path)
{
    FILE* archive = std::fopen(archive_path, "rb");
    if (archive == nullptr) {
        std::printf("Error: could not open %s\n", archive_path);
        return -1;
    }
    // Room for a header and a whole compressed payload per refill.
    std::setvbuf(archive, nullptr, _IOFBF, archive_buffer_size);
    extractor state;
    state.archive = archive;
    state.archive_size = measure_archive(archive);
    if (!has_archive_signature(archive)) {
        std::fclose(archive);
        std::printf("Error: file %s is not a ferrow archive!\n", archive_path);
        return -1;
    }
    std::printf("Archive: %s", archive_path);
    std::fflush(stdout);
    std::fseek(archive, signature_size, SEEK_SET);

    bool walked = walk_chunks(&state);
    if (walked) {
        finish_file(&state);
        std::puts("\n");
        std::fflush(stdout);
    }
    release_buffer(&state.compressed_buffer);
    release_buffer(&state.block_buffer);
    std::fclose(archive);
    if (!walked)
        return -1;
    return state.all_whole ? 0 : -1;
}
