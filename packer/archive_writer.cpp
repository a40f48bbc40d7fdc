#include "archive/archive.h"
#include "codec/codec.h"
#include "packer/input_file.h"
#include "packer/output_file.h"
#include "packer/packer.h"
#include "packer/platform.h"

#include <cstring>

namespace {

constexpr uint32_t stored_block_limit = 32;  // shorter blocks are stored

// Fixed buffers reused for every block, so that memory use does not grow
// with the input. The compressed buffer has twice the block size, well over
// the length + length / 32 + 1 bytes that a compressor may touch.
uint8_t block_buffer[block_size];
uint8_t compressed_buffer[2 * block_size];

bool write_bytes(FILE* archive, const void* data, size_t length)
{
    return std::fwrite(data, 1, length, archive) == length;
}

bool write_chunk(FILE* archive, uint32_t chunk_id, uint32_t chunk_options,
                 const uint8_t* payload, uint32_t payload_size,
                 uint32_t chunk_extra)
{
    uint32_t checksum = adler32_accumulate(1, payload,
                                           static_cast<int32_t>(payload_size));
    return put_chunk_header(archive, chunk_id, chunk_options, payload_size,
                            checksum, chunk_extra) &&
           write_bytes(archive, payload, payload_size);
}

// The file entry: 10 fixed bytes, then the name with its zero byte, both
// under one checksum.
bool write_file_entry(FILE* archive, uint32_t file_size, const char* name,
                      uint32_t name_length)
{
    uint8_t fixed[file_entry_fixed_size];
    store_le32(fixed + 0, file_size);
    store_le32(fixed + 4, 0);
    store_le16(fixed + 8, (name_length + 1) & 0xFFFF);
    uint32_t checksum = adler32_accumulate(1, fixed, file_entry_fixed_size);
    checksum = adler32_accumulate(checksum, name,
                                  static_cast<int32_t>(name_length + 1));
    return put_chunk_header(archive, chunk_id_file_entry, 0,
                            name_length + file_entry_min_payload, checksum,
                            0) &&
           write_bytes(archive, fixed, file_entry_fixed_size) &&
           write_bytes(archive, name, name_length + 1);
}

// Writes block_buffer[0 .. n - 1] as one data chunk; the payload's size goes
// to *payload_size. Blocks of 32 bytes or more are written compressed even
// when that is not shorter.
bool write_data_chunk(FILE* archive, int level, uint32_t n,
                      uint32_t* payload_size)
{
    if (n < stored_block_limit) {
        *payload_size = n;
        return write_chunk(archive, chunk_id_data, method_stored,
                           block_buffer, n, n);
    }
    int32_t c = compress_at_level(level, block_buffer,
                                  static_cast<int32_t>(n), compressed_buffer);
    *payload_size = static_cast<uint32_t>(c);
    return write_chunk(archive, chunk_id_data, method_compressed,
                       compressed_buffer, *payload_size, n);
}

void print_and_flush(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void print_marks(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        std::putchar('#');
    std::fflush(stdout);
}

void finish_progress_line(uint32_t total_read, uint32_t total_written)
{
    print_and_flush("] ");
    int saved = saving_tenths(total_read, total_written);
    if (saved >= 0)
        std::printf("%2d.%d%% saved", saved / 10, saved % 10);
    std::putchar('\n');
    std::fflush(stdout);
}

}  // namespace

const char* stored_name(const char* path)
{
    size_t start = std::strlen(path);
    if (start == 0)
        return path;
    --start;  // the last character
    while (start > 0 && path[start - 1] != '\\')
        --start;
    return path + start;
}

int saving_tenths(uint32_t total_read, uint32_t total_written)
{
    if (total_written >= total_read)
        return -1;
    // 64-bit products: total_written >> 8 times 1000 passes 2^32 above 1 GiB.
    uint64_t ratio;
    if (total_read > 1048575u)
        ratio = (uint64_t{total_written >> 8} * 1000u) / (total_read >> 8);
    else
        ratio = (uint64_t{total_written} * 1000u) / total_read;
    return static_cast<int>(1000u - ratio);
}

bool stored_name_extracts(const char* name)
{
    // deferrow creates the file under the part of the stored name after
    // its last slash or backslash (on Windows also a colon); where that
    // part is empty, "." or "..", no file can be created under it.
    const char* part = name;
    for (const char* c = name; *c != '\0'; ++c) {
        bool separator = *c == '/' || *c == '\\';
#ifdef _WIN32
        separator = separator || *c == ':';
#endif
        if (separator)
            part = c + 1;
    }
    return std::strcmp(part, "") != 0 && std::strcmp(part, ".") != 0 &&
           std::strcmp(part, "..") != 0;
}

namespace {

// Opens and checks the input completely, before the output is touched:
// a regular file, below 2 GiB, not an archive, stored under a name that
// can be unpacked. Prints the refusal and gives nullptr otherwise.
FILE* open_packable_input(const char* input_path, uint32_t* file_size)
{
    FILE* input = open_input(input_path);
    if (input == nullptr)
        return nullptr;
    int64_t measured = measure_input(input);
    const char* refusal = nullptr;
    if (has_archive_signature(input))
        refusal = "Error: file %s is already a ferrow archive!\n";
    else if (measured > largest_input_size)
        refusal = "Error: file %s is too large (2 GiB or more).\n";
    else if (!stored_name_extracts(stored_name(input_path)))
        refusal = "Error: file %s has no stored name that can be unpacked.\n";
    if (refusal != nullptr) {
        std::printf(refusal, input_path);
        std::fclose(input);
        return nullptr;
    }
    // A regular file always seeks; should it not, it counts as empty and
    // the check after the block loop reports whatever it yields.
    *file_size = measured < 0 ? 0 : static_cast<uint32_t>(measured);
    return input;
}

}  // namespace

int write_archive(int level, const char* input_path, const char* output_path)
{
    // The archive would replace its own input.
    if (names_same_file(input_path, output_path)) {
        std::printf("Error: output file %s is the input file. Aborted.\n\n",
                    output_path);
        return -1;
    }
    uint32_t file_size = 0;
    FILE* input = open_packable_input(input_path, &file_size);
    if (input == nullptr)
        return -1;
    // The progress line would be mixed into the archive.
    if (names_standard_output(output_path)) {
        std::printf("Error: output file %s is the standard output. "
                    "Aborted.\n\n",
                    output_path);
        std::fclose(input);
        return -1;
    }
    archive_output output;
    if (!open_archive_output(output_path, &output)) {
        std::printf("Error: could not create %s. Aborted.\n\n", output_path);
        std::fclose(input);
        return -1;
    }
    pack_status status = compress_file_to_archive(
        input, file_size, stored_name(input_path), level, output.file);
    std::fclose(input);
    if (status != pack_done)
        discard_archive_output(&output);
    if (status == pack_read_failed) {
        std::printf("\nError: reading %s failed!\n", input_path);
        return -1;
    }
    if (status == pack_write_failed || !commit_archive_output(&output)) {
        std::printf("\nError: writing %s failed!\n", output_path);
        return -1;
    }
    return 0;
}

pack_status compress_file_to_archive(FILE* input, uint32_t file_size,
                                     const char* name, int level,
                                     FILE* archive)
{
    uint32_t name_length = static_cast<uint32_t>(std::strlen(name));
    if (!emit_signature(archive) ||
        !write_file_entry(archive, file_size, name, name_length))
        return pack_write_failed;
    uint32_t total_written = name_length + file_entry_min_payload +
                             chunk_header_size;
    start_progress_line(name);

    uint32_t progress_marks = 0;
    uint32_t total_read = 0;
    // Reading stops one block past the measured size: the input has grown
    // and is reported, however long it would go on.
    while (total_read <= file_size) {
        uint32_t n = static_cast<uint32_t>(
            std::fread(block_buffer, 1, block_size, input));
        if (n == 0)
            break;
        total_read += n;
        // The marks reach 50 at the measured size and go no further.
        uint32_t target = progress_target(
            total_read < file_size ? total_read : file_size, file_size);
        if (target > progress_marks)
            print_marks(target - progress_marks);
        progress_marks = target;
        uint32_t payload_size = 0;
        if (!write_data_chunk(archive, level, n, &payload_size))
            return pack_write_failed;
        total_written += chunk_header_size + payload_size;
    }
    // A read error counts even when the bytes read add up to the size
    // (/proc/self/mem measures 0 bytes and fails every read).
    if (std::ferror(input) != 0 || total_read != file_size)
        return pack_read_failed;
    finish_progress_line(total_read, total_written);
    return pack_done;
}
