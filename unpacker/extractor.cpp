// The extractor: turns the events of the chunk walk into the console output
// and into the files it writes in the current working directory.
#include "unpacker/unpacker.h"

#include "archive/archive.h"
#include "unpacker/archive_reader.h"
#include "unpacker/platform.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr size_t archive_buffer_size = 1 << 16;

struct extraction {
    std::string archive_name;  // as printed
    std::string shown_name;    // the output name of the last entry, as printed
    FILE* output_file = nullptr;
    uint32_t entry_size = 0;
    uint32_t bytes_written = 0;
    int32_t progress_marks = 0;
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

void print_checksum_line(const reader_event& event)
{
    std::printf("Got %08lX Expecting %08lX\n",
                static_cast<unsigned long>(event.computed),
                static_cast<unsigned long>(event.expected));
    std::fflush(stdout);
}

// Closes the output file after a damage; what it holds stays on disk.
void abandon_file(extraction* x)
{
    if (x->output_file != nullptr) {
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

void report_write_failure(extraction* x)
{
    std::printf("\nError: writing %s failed. Skipped.\n", x->shown_name.c_str());
    std::fflush(stdout);
    abandon_file(x);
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
// included) is refused, never opened. True when the file was created.
bool open_entry(extraction* x, const reader_event& event)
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
        return false;
    }
    // Blocks are written whole, up to 65536 bytes at once: unbuffered, each
    // goes out in one write without a copy through the stream's buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    x->output_file = file;
    print_text("\n");
    start_progress_line(x->shown_name.c_str());
    return true;
}

bool write_output(extraction* x, const uint8_t* data, uint32_t length)
{
    if (std::fwrite(data, 1, length, x->output_file) != length) {
        report_write_failure(x);
        return false;
    }
    x->bytes_written += length;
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
// reports it when it came out short of its entry's file_size.
void finish_file(extraction* x, const reader_event& event)
{
    FILE* file = x->output_file;
    x->output_file = nullptr;
    if (file != nullptr) {
        release_new_file();
        if (std::fclose(file) != 0) {
            report_write_failure(x);
            return;
        }
    }
    if (event.length < event.file_size) {
        std::printf("\nError: file %s is incomplete (%u of %u bytes).\n",
                    x->shown_name.c_str(), event.length, event.file_size);
        std::fflush(stdout);
        x->all_whole = false;
    }
}

void report_stray_data(extraction* x, uint32_t count)
{
    if (count == 1)
        print_line("\nError: 1 data chunk belongs to no file entry.");
    else
        std::printf("\nError: %u data chunks belong to no file entry.\n", count);
    std::fflush(stdout);
    x->all_whole = false;
}

bool handle_event(void* context, const reader_event* reported)
{
    extraction* x = static_cast<extraction*>(context);
    const reader_event& event = *reported;
    switch (event.kind) {
    case event_not_an_archive:
        std::printf("Error: file %s is not a ferrow archive!\n",
                    x->archive_name.c_str());
        x->all_whole = false;
        break;
    case event_archive_start:
        std::printf("Archive: %s", x->archive_name.c_str());
        std::fflush(stdout);
        break;
    case event_entry_start:
        print_text("\n");
        break;
    case event_file_entry:
        return open_entry(x, event);
    case event_data:
        return write_output(x, event.data, event.length);
    case event_block_done:
        update_progress(x);
        break;
    case event_file_end:
        finish_file(x, event);
        break;
    case event_entry_checksum_mismatch:
        print_line("\nError: checksum mismatch!");
        print_checksum_line(event);
        x->all_whole = false;
        break;
    case event_entry_damaged:
        print_line("\nError: damaged file entry!");
        x->all_whole = false;
        break;
    case event_stored_checksum_mismatch:
        report_and_abandon(x, "\nError: checksum mismatch. Aborted.");
        print_checksum_line(event);
        break;
    case event_compressed_checksum_mismatch:
        report_and_abandon(x, "\nError: checksum mismatch. Skipped.");
        print_checksum_line(event);
        break;
    case event_decompression_failed:
        report_and_abandon(x, "\nError: decompression failed. Skipped.");
        break;
    case event_unknown_method:
        std::printf("\nError: unknown compression method (%d)\n",
                    static_cast<int>(event.method));
        std::fflush(stdout);
        abandon_file(x);
        break;
    case event_out_of_memory:
        report_and_abandon(x, "\nError: not enough memory. Skipped.");
        break;
    case event_file_longer:
        std::printf("\nError: file %s is longer than its entry (more than %u "
                    "bytes).\n",
                    x->shown_name.c_str(), event.file_size);
        std::fflush(stdout);
        abandon_file(x);
        break;
    case event_stray_data:
        report_stray_data(x, event.count);
        break;
    case event_cut_off:
        print_line("\nError: the archive is cut off.");
        x->all_whole = false;
        break;
    case event_end:
        print_line("\n");
        break;
    }
    return true;
}

}  // namespace

int extract_archive(const char* archive_path)
{
    std::string archive_name = printable(archive_path);
    FILE* archive = std::fopen(archive_path, "rb");
    if (archive == nullptr) {
        std::printf("Error: could not open %s\n", archive_name.c_str());
        return -1;
    }
    // Room for a header and a whole compressed payload per refill.
    std::setvbuf(archive, nullptr, _IOFBF, archive_buffer_size);
    extraction x;
    x.archive_name = archive_name;
    walk_archive(archive, is_seekable_stream(archive), handle_event, &x);
    // The walk ends every entry it began; a file left open would be a bug,
    // but is closed all the same.
    if (x.output_file != nullptr)
        abandon_file(&x);
    std::fclose(archive);
    return x.all_whole ? 0 : -1;
}
