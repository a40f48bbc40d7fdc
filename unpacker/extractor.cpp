// The extractor: walks an archive with the engine's reader and turns its
// events into the console output and into the files it writes in the
// current working directory. The reader judges the archive; what is said
// about it, which files are made and what ends a run is decided here.
#include "unpacker/unpacker.h"

#include "archive/archive.h"
#include "ravelin/archive.h"
#include "unpacker/platform.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct extraction {
    std::string archive_name;  // as printed
    std::string shown_name;    // the output name of the last entry, as printed
    ravelin_reader* reader = nullptr;
    FILE* output_file = nullptr;
    uint32_t entry_size = 0;
    uint32_t bytes_written = 0;
    bool reserved = false;  // its disk reserved, to be given back at close
    int32_t progress_marks = 0;
    bool started = false;   // the signature was good: "Archive:" is shown
    bool all_whole = true;  // every stored file came out whole so far
};

// A name as the terminal gets it: bytes below 0x20 and 0x7F shown as \xHH,
// so that a stored name can neither move the cursor, clear the screen or
// set the window title, nor fake a line of its own.
std::string printable(const std::string& name)
{
    std::string shown;
    for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

void print_text(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void print_line(const char* text)
{
    std::puts(text);
    std::fflush(stdout);
}

void print_checksum_line(const ravelin_event& event)
{
    std::printf("Got %08lX Expecting %08lX\n",
                static_cast<unsigned long>(event.computed_checksum),
                static_cast<unsigned long>(event.expected_checksum));
    std::fflush(stdout);
}

// Closes the output file after a damage; what it holds stays on disk.
void abandon_file(extraction* x)
{
    if (x->output_file != nullptr) {
        if (x->reserved)
            release_file_space(fileno(x->output_file), x->bytes_written);
        release_new_file();
        std::fclose(x->output_file);
    }
    x->output_file = nullptr;
    x->all_whole = false;
}

// The file is closed before the line is printed: once the damage shows on
// the screen, no signal removes the file any more.
void report_and_abandon(extraction* x, const char* line)
{
    abandon_file(x);
    print_line(line);
}

// A file that cannot take its bytes is given up, and the reader passes
// over the rest of its data in silence.
void report_write_failure(extraction* x)
{
    std::printf("\nError: writing %s failed. Skipped.\n", x->shown_name.c_str());
    std::fflush(stdout);
    abandon_file(x);
    ravelin_reader_skip_file(x->reader);
}

// The stored name cut to its last component after a slash or a backslash
// (on Windows also a colon), so that the file lands in the current
// directory.
std::string output_name_of(const char* stored_name)
{
    const char* start = stored_name;
    for (const char* c = stored_name; *c != '\0'; ++c)
        if (is_name_separator(*c))
            start = c + 1;
    return start;
}

// Creates the entry's file; an existing name of any kind (a dangling link
// included) is refused, never opened, and the reader passes over the
// entry's data.
void open_entry(extraction* x, const ravelin_event& event)
{
    std::string name = output_name_of(event.name);
    x->shown_name = printable(name);
    x->entry_size = event.file_size;
    x->bytes_written = 0;
    x->progress_marks = 0;
    bool already_exists = false;
    FILE* file = create_new_file(name.c_str(), &already_exists);
    if (file == nullptr) {
        const char* format = already_exists
                                 ? "File %s already exists. Skipped.\n"
                                 : "Can't create file %s. Skipped.\n";
        std::printf(format, x->shown_name.c_str());
        std::fflush(stdout);
        x->all_whole = false;
        ravelin_reader_skip_file(x->reader);
        return;
    }
    // Blocks are written whole, up to 65536 bytes at once: unbuffered, each
    // goes out in one write without a copy through the stream's buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    x->reserved = reserve_file_space(fileno(file), x->entry_size, true);
    x->output_file = file;
    print_text("\n");
    start_progress_line(x->shown_name.c_str());
}

bool write_output(extraction* x, const uint8_t* data, size_t length)
{
    if (x->output_file == nullptr || length == 0)
        return true;
    if (std::fwrite(data, 1, length, x->output_file) != length) {
        report_write_failure(x);
        return false;
    }
    x->bytes_written += static_cast<uint32_t>(length);
    return true;
}

// The marks follow the bytes written, which never pass the entry's size,
// so the bar never runs past its 50 columns.
void update_progress(extraction* x)
{
    int32_t marks = static_cast<int32_t>(
        progress_target(x->bytes_written, x->entry_size));
    for (int32_t i = x->progress_marks; i < marks; ++i)
        std::putchar('#');
    std::fflush(stdout);
    x->progress_marks = marks;
}

// Closes a file that was written without error, checking the close, and
// reports it when it came out short of its entry's file_size. A file given
// up after a damage is closed already.
void finish_file(extraction* x)
{
    FILE* file = x->output_file;
    if (file == nullptr)
        return;
    x->output_file = nullptr;
    if (x->reserved)
        release_file_space(fileno(file), x->bytes_written);
    release_new_file();
    if (std::fclose(file) != 0) {
        report_write_failure(x);
        return;
    }
    if (x->bytes_written < x->entry_size) {
        std::printf("\nError: file %s is incomplete (%u of %u bytes).\n",
                    x->shown_name.c_str(), x->bytes_written, x->entry_size);
        std::fflush(stdout);
        x->all_whole = false;
    }
}

void report_stray_data(uint32_t count)
{
    if (count == 1)
        print_line("\nError: 1 data chunk belongs to no file entry.");
    else
        std::printf("\nError: %u data chunks belong to no file entry.\n", count);
    std::fflush(stdout);
}

// One kind of damage; false when it ends the walk: a file entry that
// fails its own checks leaves nothing after it that can be placed.
bool report_damage(extraction* x, const ravelin_event& event)
{
    x->all_whole = false;
    switch (event.status) {
    case RAVELIN_ERROR_BAD_SIGNATURE:
        std::printf("Error: file %s is not a ferrow archive!\n",
                    x->archive_name.c_str());
        return false;
    case RAVELIN_ERROR_DAMAGED_ENTRY:
        print_line("\nError: damaged file entry!");
        return false;
    case RAVELIN_ERROR_CHECKSUM_MISMATCH:
        if (event.chunk_id == chunk_id_file_entry) {
            print_line("\nError: checksum mismatch!");
        } else if (event.method == method_stored) {
            // A stored block is in the file before its damage is told.
            if (!write_output(x, event.data, event.length))
                return true;
            report_and_abandon(x, "\nError: checksum mismatch. Aborted.");
        } else {
            report_and_abandon(x, "\nError: checksum mismatch. Skipped.");
        }
        print_checksum_line(event);
        return event.chunk_id != chunk_id_file_entry;
    case RAVELIN_ERROR_DECOMPRESSION_FAILED:
        report_and_abandon(x, "\nError: decompression failed. Skipped.");
        return true;
    case RAVELIN_ERROR_UNKNOWN_METHOD:
        std::printf("\nError: unknown compression method (%d)\n",
                    static_cast<int>(event.method));
        std::fflush(stdout);
        abandon_file(x);
        return true;
    case RAVELIN_ERROR_FILE_LONGER:
        std::printf("\nError: file %s is longer than its entry (more than %u "
                    "bytes).\n",
                    x->shown_name.c_str(), event.file_size);
        std::fflush(stdout);
        abandon_file(x);
        return true;
    case RAVELIN_ERROR_DATA_WITHOUT_FILE:
        report_stray_data(event.chunk_count);
        return true;
    case RAVELIN_ERROR_TRUNCATED:
        // What came of a cut-off stored block stays in the file, which the
        // file's end then finds incomplete.
        write_output(x, event.data, event.length);
        print_line("\nError: the archive is cut off.");
        return true;
    default:
        return true;
    }
}

// One event; false when the walk goes no further.
bool handle_event(extraction* x, const ravelin_event& event)
{
    switch (event.kind) {
    case RAVELIN_EVENT_MEMBER:
        // A joined archive goes on where the one before it ended.
        if (event.member == 0) {
            std::printf("Archive: %s", x->archive_name.c_str());
            std::fflush(stdout);
            x->started = true;
        }
        return true;
    case RAVELIN_EVENT_ENTRY_START:
        print_text("\n");
        return true;
    case RAVELIN_EVENT_FILE:
        open_entry(x, event);
        return true;
    case RAVELIN_EVENT_DATA:
        if (write_output(x, event.data, event.length))
            update_progress(x);
        return true;
    case RAVELIN_EVENT_FILE_END:
        finish_file(x);
        return true;
    case RAVELIN_EVENT_DAMAGE:
        return report_damage(x, event);
    default:
        return true;
    }
}

// The whole walk over the archive open on fd.
void walk_archive(extraction* x, int fd, uint32_t threads)
{
    ravelin_source* source = nullptr;
    ravelin_status status = ravelin_source_from_fd(fd, &source);
    ravelin_reader_options options;
    ravelin_reader_options_init(&options);
    options.threads = threads;
    if (status == RAVELIN_OK)
        status = ravelin_reader_create(&options, source, &x->reader);
    if (status != RAVELIN_OK) {
        // The reader's buffers, a fixed few hundred KiB, cannot be had.
        print_line("Error: not enough memory. Skipped.");
        x->all_whole = false;
        ravelin_source_free(source);
        return;
    }
    ravelin_event event;
    while ((status = ravelin_reader_next(x->reader, &event)) == RAVELIN_OK)
        if (!handle_event(x, event))
            break;
    if (status == RAVELIN_END) {
        print_line("\n");
    } else if (status != RAVELIN_OK) {
        // The archive cannot be read on (a device error, a directory).
        std::printf("%sError: reading %s failed!\n", x->started ? "\n" : "",
                    x->archive_name.c_str());
        std::fflush(stdout);
        x->all_whole = false;
    }
    ravelin_reader_free(x->reader);
    x->reader = nullptr;
    ravelin_source_free(source);
}

}  // namespace

int extract_archive(const char* archive_path, uint32_t threads)
{
    std::string archive_name = printable(archive_path);
    int fd = open_archive(archive_path);
    if (fd < 0) {
        std::printf("Error: could not open %s\n", archive_name.c_str());
        return -1;
    }
    extraction x;
    x.archive_name = archive_name;
    walk_archive(&x, fd, threads);
    // The walk ends every file it began; one left open (the walk stopped
    // at a damaged entry or a read error) is closed all the same.
    if (x.output_file != nullptr)
        abandon_file(&x);
    close_archive(fd);
    return x.all_whole ? 0 : -1;
}
