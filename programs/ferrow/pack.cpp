#include "programs/ferrow/pack.h"

#include "programs/common/archive_files.h"
#include "programs/common/printable_name.h"
#include "programs/common/progress.h"
#include "programs/common/standard_descriptors.h"
#include "programs/ferrow/input_file.h"
#include "programs/ferrow/output_file.h"
#include "programs/ferrow/platform.h"

#include <ravelin/archive.h>

#include <cstdarg>
#include <cstring>

program_console console = {stdout, false, "ferrow"};

void say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say_to_list(console, format, arguments);
    va_end(arguments);
}

namespace {

// Sixteen blocks of input for each call of the writer, which reads them
// from the input's descriptor straight into the memory they are
// compressed from (on several threads, each worker reads its own block of
// a regular file), and goes on reading a pipe until the piece is full or
// the input ends. The stream itself is not read past the checks.
constexpr uint32_t input_piece_size = 16 * RAVELIN_BLOCK_SIZE;

// The archive stream as the engine's sink, and where the archive began in
// it: a streamed input's file entry is patched at start + 8.
struct archive_stream {
    FILE* file;
    int64_t start;
};

// The writer hands it batches of 64 KiB and more; the stream's own buffer
// keeps a short archive until the output is committed, so a failing output
// shows there, after the saving.
int64_t write_to_stream(void* context, const void* data, size_t length)
{
    FILE* archive = static_cast<archive_stream*>(context)->file;
    size_t put = std::fwrite(data, 1, length, archive);
    return put == 0 ? -1 : static_cast<int64_t>(put);
}

int seek_in_stream(void* context, uint64_t offset)
{
    archive_stream* stream = static_cast<archive_stream*>(context);
    if (std::fflush(stream->file) != 0 ||
        !seek_to(stream->file, stream->start + static_cast<int64_t>(offset),
                 SEEK_SET))
        return -1;
    return 0;
}

void print_marks(uint32_t count)
{
    if (console.no_progress)
        return;
    for (uint32_t i = 0; i < count; ++i)
        std::fputc('#', console.messages);
    std::fflush(console.messages);
}

void finish_progress_line(uint32_t total_read, uint32_t total_written)
{
    if (console.no_progress)
        return;
    print_progress_text(console, "] ");
    int saved = saving_tenths(total_read, total_written);
    if (saved >= 0)
        std::fprintf(console.messages, "%2d.%d%% saved", saved / 10,
                     saved % 10);
    std::fputc('\n', console.messages);
    std::fflush(console.messages);
}

}  // namespace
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

namespace {

// Opens and checks the input completely, before the output is touched:
// a regular file, below 2 GiB, not an archive, stored under a name that
// can be unpacked. Prints the refusal and gives false otherwise.
bool open_packable_input(const char* input_path, const char* name,
                         pack_input* input)
{
    FILE* file = open_input(input_path);
    if (file == nullptr)
        return false;
    int64_t measured = measure_input(file);
    const char* refusal = nullptr;
    if (has_archive_signature(file))
        refusal = "Error: file %s is already a ferrow archive!\n";
    else if (measured > largest_input_size)
        refusal = "Error: file %s is too large (2 GiB or more).\n";
    else if (!ravelin_name_extracts(name))
        refusal = "Error: file %s has no stored name that can be unpacked.\n";
    if (refusal != nullptr) {
        say(refusal, input_path);
        std::fclose(file);
        return false;
    }
    // A regular file always seeks; should it not, it counts as empty and
    // the check after the block loop reports whatever it yields.
    input->file = file;
    input->file_size = measured < 0 ? 0 : static_cast<uint32_t>(measured);
    input->size_unknown = false;
    return true;
}

// Standard input: a regular file (ferrow - x < file) is measured from
// where it stands, anything else is streamed. A terminal is refused: the
// bytes typed would be packed.
bool open_standard_input(pack_input* input)
{
    use_binary_mode(stdin);
    if (is_terminal(stdin)) {
        say("Error: standard input is a terminal. Aborted.\n\n");
        return false;
    }
    input->file = stdin;
    input->file_size = 0;
    input->size_unknown = true;
    int64_t here = tell_position(stdin);
    if (kind_of_stream(stdin) != kind_regular || here < 0 ||
        !seek_to(stdin, 0, SEEK_END))
        return true;
    int64_t end = tell_position(stdin);
    if (!seek_to(stdin, here, SEEK_SET) || end < here)
        return true;
    if (end - here > largest_input_size) {
        say("Error: standard input is too large (2 GiB or more).\n");
        return false;
    }
    input->file_size = static_cast<uint32_t>(end - here);
    input->size_unknown = false;
    return true;
}

void close_input(const pack_input& input)
{
    if (input.file != stdin)
        std::fclose(input.file);
}

// A name given with --name must be one deferrow can create a file under.
bool check_given_name(const char* name)
{
    if (std::strlen(name) <= RAVELIN_LONGEST_STORED_NAME && ravelin_name_extracts(name))
        return true;
    say("Error: the name %s cannot be unpacked as a file name.\n",
        printable_name(name).c_str());
    return false;
}

// The archive of a streamed input has its size written before its data:
// standard output must then seek (a file, not a pipe or a terminal).
bool check_standard_output(const pack_input& input)
{
    if (is_terminal(stdout)) {
        say("Error: standard output is a terminal; an archive is not "
            "written there. Aborted.\n\n");
        return false;
    }
    use_binary_mode(stdout);
    if (!input.size_unknown)
        return true;
    if (tell_position(stdout) < 0) {
        say("Error: standard input and standard output are both pipes: the "
            "archive holds the file's size before its data, so one of them "
            "must be a file. Aborted.\n\n");
        return false;
    }
    if (writes_append(stdout)) {
        say("Error: standard output appends (>>), so the size of standard "
            "input cannot be written back before its data. Aborted.\n\n");
        return false;
    }
    return true;
}

// The output path, checked and opened as a temporary beside it; nothing
// is created when it is refused.
bool open_output_path(const char* output_path, const pack_input& input,
                      archive_output* output)
{
    // The progress line would be mixed into the archive.
    if (names_standard_output(output_path)) {
        say("Error: output file %s is the standard output. Aborted.\n\n",
            output_path);
        return false;
    }
    // A device or a FIFO is written in place and cannot seek back.
    if (input.size_unknown && kind_of_path(output_path) == output_other) {
        say("Error: standard input is read as a stream, and %s cannot seek "
            "back to write its size before its data. Aborted.\n\n",
            output_path);
        return false;
    }
    if (!open_archive_output(output_path, output)) {
        if (output->planted_link)
            say("Error: output file %s is a symbolic link of another user in "
                "a shared directory. Aborted.\n\n",
                output_path);
        else
            say("Error: could not create %s. Aborted.\n\n", output_path);
        return false;
    }
    return true;
}

// Packs into standard output; a streamed input that fails is cut off
// again where the archive began, when standard output is a file.
pack_status pack_to_standard_output(const pack_input& input, const char* name,
                                    int level, uint32_t threads)
{
    int64_t start = tell_position(stdout);
    pack_status status =
        compress_input_to_archive(input, name, level, stdout, threads);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        status = pack_write_failed;
    if (status != pack_done && input.size_unknown && start >= 0)
        cut_stream(stdout, start);
    return status;
}

}  // namespace

int write_archive(const pack_request& request)
{
    const char* input_path = request.input_path;
    const char* output_path = request.output_path;
    // The archive would replace its own input.
    if (input_path != nullptr && output_path != nullptr &&
        names_same_file(input_path, output_path)) {
        say("Error: output file %s is the input file. Aborted.\n\n",
            output_path);
        return -1;
    }
    if (request.name != nullptr && !check_given_name(request.name))
        return -1;
    // A standard descriptor that was closed at the start is the null
    // device now: packing it, or into it, would report success for an
    // archive of nothing, or for one thrown away.
    if (input_path == nullptr && standard_descriptor_was_closed(0)) {
        say("Error: standard input is closed. Aborted.\n\n");
        return -1;
    }
    if (output_path == nullptr && standard_descriptor_was_closed(1)) {
        say("Error: standard output is closed. Aborted.\n\n");
        return -1;
    }
    const char* name = request.name;
    if (name == nullptr)
        name = input_path != nullptr ? ravelin_stored_name(input_path) : "stdin";
    pack_input input;
    if (input_path != nullptr ? !open_packable_input(input_path, name, &input)
                              : !open_standard_input(&input))
        return -1;
    pack_status status;
    archive_output output;
    // Standard input redirected from the output file itself.
    if (input_path == nullptr && output_path != nullptr &&
        stream_is_file(stdin, output_path)) {
        say("Error: output file %s is the input file. Aborted.\n\n",
            output_path);
        return -1;
    }
    // Standard output writing into the input, whichever way each came
    // (ferrow -c T >> T, ferrow - -c < T >> T, ferrow -c T 1<>T): nothing
    // is written.
    if (output_path == nullptr &&
        (input_path != nullptr ? stream_is_file(stdout, input_path)
                               : streams_share_file(stdin, stdout))) {
        if (input_path != nullptr)
            say("Error: standard output is the input file %s. Aborted.\n\n",
                input_path);
        else
            say("Error: standard input and standard output are the same "
                "file. Aborted.\n\n");
        close_input(input);
        return -1;
    }
    if (output_path == nullptr) {
        if (!check_standard_output(input)) {
            close_input(input);
            return -1;
        }
        status = pack_to_standard_output(input, name, request.level,
                                         request.threads);
    } else {
        if (!open_output_path(output_path, input, &output)) {
            close_input(input);
            return -1;
        }
        // Standard input gives nothing, as a pipe has nothing to give.
        if (input_path != nullptr)
            output.stamp = stamp_of(fileno(input.file));
        status = compress_input_to_archive(input, name, request.level,
                                           output.file, request.threads,
                                           !output.temporary.empty());
        if (status != pack_done)
            discard_archive_output(&output);
    }
    close_input(input);
    const char* input_label = input_path != nullptr ? input_path : "stdin";
    const char* output_label = output_path != nullptr ? output_path : "stdout";
    if (status == pack_read_failed) {
        say("\nError: reading %s failed!\n", input_label);
        return -1;
    }
    if (status == pack_too_large) {
        say("\nError: standard input is too large (2 GiB or more).\n");
        return -1;
    }
    if (status == pack_write_failed ||
        (output_path != nullptr && !commit_archive_output(&output))) {
        say("\nError: writing %s failed!\n", output_label);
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
// message, as the gathering is where a write fails. A streamed input's
// bar fills at its end, when its size is known.
void draw_gathered(const pack_input& input, ravelin_writer* writer,
                   uint32_t* drawn)
{
    if (input.size_unknown)
        return;
    uint64_t gathered = 0;
    ravelin_writer_progress(writer, &gathered);
    draw_marks(gathered, input.file_size, drawn);
}

// A call of the writer that failed: on several threads the workers read
// the blocks of a regular file themselves, and one that came short (the
// file shrank) or could not be read fails the writer when it is gathered,
// a failed read; anything else is a failed write.
pack_status writer_failure(ravelin_status status)
{
    return status == RAVELIN_ERROR_READ ? pack_read_failed : pack_write_failed;
}

// How the block loop ends when the input does (failed, too long, grown):
// first whether a write of the blocks still in flight fails, which came
// first on one thread. A writer that a read failed refuses to settle.
pack_status stop_reading(const pack_input& input, ravelin_writer* writer,
                         uint64_t total_read, uint32_t* drawn,
                         pack_status status)
{
    ravelin_status settled = ravelin_writer_settle(writer);
    draw_gathered(input, writer, drawn);
    if (settled == RAVELIN_ERROR_OUT_OF_TURN && status == pack_read_failed)
        return pack_read_failed;
    if (settled != RAVELIN_OK)
        return writer_failure(settled);
    if (!input.size_unknown)
        draw_marks(total_read, input.file_size, drawn);
    return status;
}

// The block loop: each block read is handed to the writer, which
// compresses it and writes its chunk, and is counted on the progress line
// once gathered.
pack_status pack_blocks(const pack_input& input, ravelin_source* source,
                        ravelin_writer* writer, uint32_t* total,
                        uint32_t* drawn)
{
    uint32_t file_size = input.file_size;
    uint64_t total_read = 0;
    bool read_failed = false;
    // Reading stops one piece past the measured size: the input has grown
    // and is reported, however long it would go on.
    while (input.size_unknown || total_read <= file_size) {
        size_t n = 0;
        ravelin_status status = ravelin_writer_write_from(
            writer, source, input_piece_size, &n);
        total_read += n;
        if (input.size_unknown &&
            total_read > static_cast<uint64_t>(largest_input_size))
            return stop_reading(input, writer, total_read, drawn,
                                pack_too_large);
        draw_gathered(input, writer, drawn);
        if (status == RAVELIN_ERROR_READ) {
            read_failed = true;
            break;
        }
        if (status != RAVELIN_OK)
            return pack_write_failed;
        if (n < input_piece_size)
            break;
    }
    // A read error counts even when the bytes read add up to the size
    // (/proc/self/mem measures 0 bytes and fails every read).
    if (read_failed || (!input.size_unknown && total_read != file_size))
        return stop_reading(input, writer, total_read, drawn,
                            pack_read_failed);
    *total = static_cast<uint32_t>(total_read);
    return pack_done;
}

pack_status pack_through(ravelin_writer* writer, const pack_input& input,
                         const char* name)
{
    if (ravelin_writer_start(writer) != RAVELIN_OK)
        return pack_write_failed;
    if (!console.no_progress)
        start_progress_line(console.messages, printable_name(name).c_str());
    uint32_t total_read = 0;
    uint32_t drawn = 0;
    ravelin_source* source = nullptr;
    align_descriptor(input.file);
    if (ravelin_source_from_fd(fileno(input.file), &source) != RAVELIN_OK)
        return stop_reading(input, writer, 0, &drawn, pack_read_failed);
    pack_status status =
        pack_blocks(input, source, writer, &total_read, &drawn);
    ravelin_source_free(source);
    if (status != pack_done)
        return status;
    if (input.size_unknown) {
        // A write of the blocks in flight that fails came first on one
        // thread, before the bar was filled.
        ravelin_status settled = ravelin_writer_settle(writer);
        if (settled != RAVELIN_OK)
            return writer_failure(settled);
        print_marks(progress_marks_total);
    }
    // The input gave exactly file_size bytes, so only a write can fail, or
    // a worker's read of a file that shrank since.
    ravelin_status finished = ravelin_writer_finish(writer);
    draw_gathered(input, writer, &drawn);
    if (finished != RAVELIN_OK)
        return writer_failure(finished);
    uint64_t total_written = 0;
    ravelin_writer_counts(writer, nullptr, &total_written);
    // The signature is not counted.
    finish_progress_line(total_read, static_cast<uint32_t>(total_written -
                                                           RAVELIN_SIGNATURE_SIZE));
    return pack_done;
}

}  // namespace

pack_status compress_input_to_archive(const pack_input& input,
                                      const char* name, int level,
                                      FILE* archive, uint32_t threads,
                                      bool own_archive)
{
    archive_stream stream = {archive, 0};
    if (input.size_unknown) {
        stream.start = tell_position(archive);
        if (stream.start < 0)
            return pack_write_failed;
    }
    ravelin_sink* sink = nullptr;
    if (ravelin_sink_to_callbacks(write_to_stream,
                                  input.size_unknown ? seek_in_stream : nullptr,
                                  &stream, &sink) != RAVELIN_OK)
        return pack_write_failed;
    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    options.level = level;
    options.name = name;
    options.name_length = std::strlen(name);
    options.file_size = input.file_size;
    options.size_unknown = input.size_unknown ? 1 : 0;
    options.threads = threads;
    ravelin_writer* writer = nullptr;
    pack_status status = pack_write_failed;
    // A new archive file of this run's own, of a measured input, is grown
    // to the largest archive of it at once, and cut back to what was
    // written at the end, whatever the outcome: the archive when it is
    // complete (a flush that fails shows when the output is committed, as
    // before), else what reached the file. A descriptor that appends would
    // put every write after the reserved zeros, and the cut would keep
    // only zeros.
    int fd = fileno(archive);
    bool reserved =
        own_archive && !input.size_unknown &&
        reserve_file_space(fd, ravelin_archive_bound(input.file_size), false);
    if (ravelin_writer_create(&options, sink, &writer) == RAVELIN_OK)
        status = pack_through(writer, input, name);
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
