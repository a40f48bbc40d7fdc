#include "archive/archive.h"
#include "packer/input_file.h"
#include "packer/output_file.h"
#include "packer/packer.h"
#include "packer/platform.h"
#include "ravelin/archive.h"

#include <cstring>

namespace {

// One block of input at a time: the writer cuts blocks of the same size,
// so each read of a regular file gives it exactly one block.
uint8_t block_buffer[block_size];

// The archive stream as the engine's sink. The writer hands it batches of
// 64 KiB and more; the stream's own buffer keeps a short archive until the
// output is committed, so a failing output shows there, after the saving.
int64_t write_to_stream(void* context, const void* data, size_t length)
{
    FILE* archive = static_cast<FILE*>(context);
    size_t put = std::fwrite(data, 1, length, archive);
    return put == 0 ? -1 : static_cast<int64_t>(put);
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

int write_archive(int level, const char* input_path, const char* output_path,
                  uint32_t threads)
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
        input, file_size, stored_name(input_path), level, output.file,
        threads);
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

namespace {

// The marks (reaching 50 at the measured size and going no further) for
// done bytes of the input; those not yet drawn are drawn.
void draw_marks(uint64_t done, uint32_t file_size, uint32_t* drawn)
{
    uint32_t target = progress_target(
        done < file_size ? static_cast<uint32_t>(done) : file_size,
        file_size);
    if (target > *drawn)
        print_marks(target - *drawn);
    *drawn = target;
}

// The marks for the blocks whose chunks the writer has gathered: every
// block given on one thread, and on several the same marks before any
// message, as the gathering is where a write fails.
void draw_gathered(ravelin_writer* writer, uint32_t file_size,
                   uint32_t* drawn)
{
    uint64_t gathered = 0;
    ravelin_writer_progress(writer, &gathered);
    draw_marks(gathered, file_size, drawn);
}

// The block loop: each block read is handed to the writer, which
// compresses it and writes its chunk, and is counted on the progress line
// once gathered.
pack_status pack_blocks(FILE* input, uint32_t file_size,
                        ravelin_writer* writer, uint32_t* drawn)
{
    uint32_t total_read = 0;
    // Reading stops one block past the measured size: the input has grown
    // and is reported, however long it would go on.
    while (total_read <= file_size) {
        uint32_t n = static_cast<uint32_t>(
            std::fread(block_buffer, 1, block_size, input));
        if (n == 0)
            break;
        total_read += n;
        ravelin_status status = ravelin_writer_write(writer, block_buffer, n);
        draw_gathered(writer, file_size, drawn);
        if (status != RAVELIN_OK)
            return pack_write_failed;
    }
    // A read error counts even when the bytes read add up to the size
    // (/proc/self/mem measures 0 bytes and fails every read). A write of
    // the blocks still in flight that fails was first on one thread.
    if (std::ferror(input) != 0 || total_read != file_size) {
        ravelin_status status = ravelin_writer_settle(writer);
        draw_gathered(writer, file_size, drawn);
        if (status != RAVELIN_OK)
            return pack_write_failed;
        draw_marks(total_read, file_size, drawn);
        return pack_read_failed;
    }
    return pack_done;
}

pack_status pack_through(ravelin_writer* writer, FILE* input,
                         uint32_t file_size, const char* name)
{
    if (ravelin_writer_start(writer) != RAVELIN_OK)
        return pack_write_failed;
    start_progress_line(name);
    uint32_t drawn = 0;
    pack_status status = pack_blocks(input, file_size, writer, &drawn);
    if (status != pack_done)
        return status;
    // The input gave exactly file_size bytes, so only a write can fail.
    ravelin_status finished = ravelin_writer_finish(writer);
    draw_gathered(writer, file_size, &drawn);
    if (finished != RAVELIN_OK)
        return pack_write_failed;
    uint64_t total_written = 0;
    ravelin_writer_counts(writer, nullptr, &total_written);
    // The signature is not counted.
    finish_progress_line(file_size, static_cast<uint32_t>(total_written -
                                                          signature_size));
    return pack_done;
}

}  // namespace

pack_status compress_file_to_archive(FILE* input, uint32_t file_size,
                                     const char* name, int level,
                                     FILE* archive, uint32_t threads)
{
    ravelin_sink* sink = nullptr;
    if (ravelin_sink_to_callbacks(write_to_stream, nullptr, archive, &sink) !=
        RAVELIN_OK)
        return pack_write_failed;
    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    options.level = level;
    options.name = name;
    options.name_length = std::strlen(name);
    options.file_size = file_size;
    options.threads = threads;
    ravelin_writer* writer = nullptr;
    pack_status status = pack_write_failed;
    // A new archive file is grown to the largest archive of the input at
    // once, and cut back to what was written at the end, whatever the
    // outcome: the archive when it is complete (a flush that fails shows
    // when the output is committed, as before), else what reached the file.
    int fd = fileno(archive);
    bool reserved = reserve_file_space(fd, largest_archive_size(file_size),
                                       false);
    if (ravelin_writer_create(&options, sink, &writer) == RAVELIN_OK)
        status = pack_through(writer, input, file_size, name);
    if (reserved) {
        uint64_t archive_size = 0;
        ravelin_writer_counts(writer, nullptr, &archive_size);
        bool flushed = std::fflush(archive) == 0;
        int64_t reached = tell_position(archive);
        if (status != pack_done || !flushed)
            archive_size = reached < 0 ? 0 : static_cast<uint64_t>(reached);
        release_file_space(fd, archive_size);
    }
    ravelin_writer_free(writer);
    ravelin_sink_free(sink);
    return status;
}
