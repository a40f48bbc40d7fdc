// The extractor: walks an archive with the engine's reader and turns its
// events into the console output and into the files it writes in the
// current working directory. The reader judges the archive; what is said
// about it, which files are made and what ends a run is decided here.
#include "programs/deferrow/extract.h"

#include "programs/common/archive_files.h"
#include "programs/common/console.h"
#include "programs/common/file_stamp.h"
#include "programs/common/interrupt_guard.h"
#include "programs/common/printable_name.h"
#include "programs/common/progress.h"
#include "programs/deferrow/platform.h"

#include <ravelin/archive.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct extraction {
    extract_options options;
    // Where every message and the progress go; no progress line for -q
    // and -l.
    program_console console = {stdout, false, "deferrow"};
    file_stamp stamp;          // what a whole file gets of the archive
    std::string archive_name;  // as printed
    std::string shown_name;    // the output name of the last entry, as printed
    std::string listed_name;   // the whole stored name, as printed (-l)
    ravelin_reader* reader = nullptr;
    bool writing = false;          // the open file's bytes are taken
    FILE* output_file = nullptr;   // where they go (none for -t and -l)
    uint32_t entry_size = 0;
    uint32_t bytes_written = 0;
    uint64_t packed_size = 0;      // the open file's chunks in the archive
    bool reserved = false;  // its disk reserved, to be given back at close
    uint64_t reserved_to = 0;  // how far (never past the file's size)
    int32_t progress_marks = 0;
    bool started = false;   // the signature was good: "Archive:" is shown
    bool all_whole = true;  // every stored file came out whole so far
    bool stopped = false;   // a write hit the file size limit: no more
    // The first archive held no file entry: told once it is known whether
    // others are joined to it.
    bool first_without_entry = false;
    uint32_t files_listed = 0;
    uint64_t total_size = 0;
    uint64_t total_packed = 0;
};

// Text that is not a message: the progress line and the line breaks
// around it, left out when no progress line is drawn.
void print_text(extraction* x, const char* text)
{
    print_progress_text(x->console, text);
}

// A message. Without a progress line, the line break that would end one
// is left out.
RAVELIN_PROGRAMS_PRINTF(2, 3)
void say(extraction* x, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say_to_list(x->console, format, arguments);
    va_end(arguments);
}

void print_line(extraction* x, const char* text)
{
    if (x->console.no_progress && text[0] == '\n')
        ++text;
    say(x, "%s\n", text);
}

void print_checksum_line(extraction* x, const ravelin_event& event)
{
    say(x, "Got %08lX Expecting %08lX\n",
        static_cast<unsigned long>(event.computed_checksum),
        static_cast<unsigned long>(event.expected_checksum));
}

// The disk of a created file is reserved a step at a time, at most this
// far ahead of the bytes verified and written: an archive that announces
// a file of 4 GiB and then stalls (a pipe, a FIFO) or is killed holds no
// more than this of the disk.
constexpr uint64_t reserve_step = uint64_t{64} << 20;

// Reserves the next step of the open file's disk once the next block
// could reach past what is reserved. A reservation that fails (no room,
// no such call) is not tried again for this file.
void reserve_ahead(extraction* x)
{
    if (x->output_file == nullptr || x->output_file == stdout ||
        x->reserved_to >= x->entry_size ||
        x->bytes_written + uint64_t{RAVELIN_BLOCK_SIZE} <= x->reserved_to)
        return;
    uint64_t to = x->bytes_written + reserve_step;
    if (to > x->entry_size)
        to = x->entry_size;
    int fd = fileno(x->output_file);
    bool done = x->reserved_to == 0
                    ? reserve_file_space(fd, to, true)
                    : reserve_more_file_space(fd, x->reserved_to, to);
    x->reserved = x->reserved || done;
    x->reserved_to = done ? to : x->entry_size;
}

// Gives back the disk reserved for the open file beyond what was written;
// before its time is set, which cutting the file would change.
void give_back_space(extraction* x)
{
    if (x->reserved && x->output_file != nullptr)
        release_file_space(fileno(x->output_file), x->bytes_written);
    x->reserved = false;
}

// Ends the output of the open file: a created file is closed (false when
// the close fails), standard output is flushed and stays open.
bool close_output(extraction* x)
{
    give_back_space(x);
    FILE* file = x->output_file;
    x->output_file = nullptr;
    x->writing = false;
    if (file == nullptr)
        return true;
    if (file == stdout)
        return std::fflush(stdout) == 0;
    release_new_file();
    return std::fclose(file) == 0;
}

// Closes the output file after a damage; what it holds stays on disk.
void abandon_file(extraction* x)
{
    close_output(x);
    x->all_whole = false;
}

// The file is closed before the line is printed: once the damage shows on
// the screen, no signal removes the file any more.
void report_and_abandon(extraction* x, const char* line)
{
    abandon_file(x);
    print_line(x, line);
}

// A file that cannot take its bytes is given up, and the reader passes
// over the rest of its data in silence. A file size limit (ulimit -f)
// binds every later file too: unless the program was started with SIGXFSZ
// ignored, the run ends as that signal's interruption does, the file being
// written removed. Called right after the failed call.
void report_write_failure(extraction* x)
{
    if (errno == EFBIG && x->options.file_size_limit_ends_run) {
        say(x, "\nError: writing %s failed (file size limit). Aborted.\n",
            x->shown_name.c_str());
        if (x->output_file != stdout)
            remove_guarded_file();
        abandon_file(x);
        x->stopped = true;
        return;
    }
    say(x, "\nError: writing %s failed. Skipped.\n", x->shown_name.c_str());
    abandon_file(x);
    ravelin_reader_skip_file(x->reader);
}

// Creates the entry's file; an existing name of any kind (a dangling link
// included) is refused, never opened, and the reader passes over the
// entry's data. Only a created file takes its bytes; standard output
// takes every file's, -t and -l count them.
bool open_output(extraction* x, const std::string& name)
{
    if (x->options.mode == mode_stdout)
        x->output_file = stdout;
    if (x->options.mode != mode_files)
        return true;
    bool already_exists = false;
    FILE* file = create_new_file(x->options.directory, name.c_str(),
                                 &already_exists);
    if (file == nullptr) {
        const char* format = already_exists
                                 ? "File %s already exists. Skipped.\n"
                                 : "Can't create file %s. Skipped.\n";
        say(x, format, x->shown_name.c_str());
        x->all_whole = false;
        ravelin_reader_skip_file(x->reader);
        return false;
    }
    // Blocks are written whole, up to 65536 bytes at once: unbuffered, each
    // goes out in one write without a copy through the stream's buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    x->output_file = file;
    x->reserved = false;
    x->reserved_to = 0;
    reserve_ahead(x);
    return true;
}

void open_entry(extraction* x, const ravelin_event& event)
{
    std::string name = ravelin_extracted_name(event.name);
    x->shown_name = printable_name(name);
    x->listed_name = printable_name(event.name);
    x->entry_size = event.file_size;
    x->bytes_written = 0;
    x->packed_size = RAVELIN_CHUNK_HEADER_SIZE + uint64_t{event.payload_size};
    x->progress_marks = 0;
    if (!open_output(x, name))
        return;
    x->writing = true;
    print_text(x, "\n");
    if (!x->console.no_progress)
        start_progress_line(x->console.messages, x->shown_name.c_str());
}

bool write_output(extraction* x, const uint8_t* data, size_t length)
{
    if (!x->writing || length == 0)
        return true;
    if (x->output_file != nullptr &&
        std::fwrite(data, 1, length, x->output_file) != length) {
        report_write_failure(x);
        return false;
    }
    x->bytes_written += static_cast<uint32_t>(length);
    reserve_ahead(x);
    return true;
}

// The marks follow the bytes written, which never pass the entry's size,
// so the bar never runs past its 50 columns.
void update_progress(extraction* x)
{
    int32_t marks = static_cast<int32_t>(
        progress_target(x->bytes_written, x->entry_size));
    if (!x->console.no_progress) {
        for (int32_t i = x->progress_marks; i < marks; ++i)
            std::fputc('#', x->console.messages);
        std::fflush(x->console.messages);
    }
    x->progress_marks = marks;
}

// The ratio column of a listing: the packed size as a share of the size.
std::string ratio_text(uint64_t size, uint64_t packed)
{
    if (size == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  static_cast<double>(packed) * 100.0 /
                      static_cast<double>(size));
    return text;
}

void print_listing_row(uint64_t size, uint64_t packed, const char* ratio,
                       const char* name)
{
    std::printf("%12llu %12llu %8s  %s\n",
                static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(packed), ratio, name);
    std::fflush(stdout);
}

void print_listing_row_header()
{
    std::printf("%12s %12s %8s  %s\n", "size", "packed", "ratio", "name");
    std::fflush(stdout);
}

// One line for the file that just ended: its announced size, its chunks
// in the archive (the file entry's included), and "damaged" for a ratio
// when it would not come out whole.
void list_file(extraction* x, bool whole)
{
    std::string ratio = whole ? ratio_text(x->entry_size, x->packed_size)
                              : std::string("damaged");
    print_listing_row(x->entry_size, x->packed_size, ratio.c_str(),
                      x->listed_name.c_str());
    ++x->files_listed;
    x->total_size += x->entry_size;
    x->total_packed += x->packed_size;
}

void list_total(extraction* x)
{
    char files[32];
    std::snprintf(files, sizeof files, "%u file%s", x->files_listed,
                  x->files_listed == 1 ? "" : "s");
    print_listing_row(x->total_size, x->total_packed,
                      ratio_text(x->total_size, x->total_packed).c_str(),
                      files);
}

// Closes a file that was written without error, checking the close, and
// reports it when it came out short of its entry's file_size. A file given
// up after a damage is closed already. A whole file gets the archive's
// mode and time before it is closed.
void finish_file(extraction* x, const ravelin_event& event)
{
    if (x->options.mode == mode_list)
        list_file(x, event.status == RAVELIN_OK && x->writing);
    if (!x->writing)
        return;
    bool whole = x->bytes_written == x->entry_size;
    give_back_space(x);
    if (whole && x->options.mode == mode_files && x->output_file != nullptr)
        give_stamp(fileno(x->output_file), x->stamp, true);
    if (!close_output(x)) {
        report_write_failure(x);
        return;
    }
    if (!whole) {
        say(x, "\nError: file %s is incomplete (%u of %u bytes).\n",
            x->shown_name.c_str(), x->bytes_written, x->entry_size);
        x->all_whole = false;
    }
}

void report_stray_data(extraction* x, uint32_t count)
{
    if (count == 1)
        print_line(x, "\nError: 1 data chunk belongs to no file entry.");
    else
        say(x, "\nError: %u data chunks belong to no file entry.\n", count);
}

// An archive that holds no file entry: of joined archives, the one
// numbered member + 1.
void report_no_file_entry(extraction* x, bool joined, uint32_t member)
{
    if (joined)
        say(x, "\nError: joined archive %u holds no file entry.\n",
            member + 1);
    else
        print_line(x, "\nError: the archive holds no file entry.");
}

// One kind of damage; false when it ends the walk: a file entry that
// fails its own checks leaves nothing after it that can be placed.
bool report_damage(extraction* x, const ravelin_event& event)
{
    x->all_whole = false;
    switch (event.status) {
    case RAVELIN_ERROR_BAD_SIGNATURE:
        say(x, "Error: file %s is not a ferrow archive!\n",
            x->archive_name.c_str());
        return false;
    case RAVELIN_ERROR_DAMAGED_ENTRY:
        print_line(x, "\nError: damaged file entry!");
        return false;
    case RAVELIN_ERROR_CHECKSUM_MISMATCH:
        if (event.chunk_id == RAVELIN_CHUNK_FILE_ENTRY) {
            print_line(x, "\nError: checksum mismatch!");
        } else if (event.method == RAVELIN_METHOD_STORED) {
            // A stored block is in the file before its damage is told.
            if (!write_output(x, event.data, event.length))
                return true;
            report_and_abandon(x, "\nError: checksum mismatch. Aborted.");
        } else {
            report_and_abandon(x, "\nError: checksum mismatch. Skipped.");
        }
        print_checksum_line(x, event);
        return event.chunk_id != RAVELIN_CHUNK_FILE_ENTRY;
    case RAVELIN_ERROR_DECOMPRESSION_FAILED:
        report_and_abandon(x, "\nError: decompression failed. Skipped.");
        return true;
    case RAVELIN_ERROR_UNKNOWN_METHOD:
        say(x, "\nError: unknown compression method (%d)\n",
            static_cast<int>(event.method));
        abandon_file(x);
        return true;
    case RAVELIN_ERROR_FILE_LONGER:
        say(x, "\nError: file %s is longer than its entry (more than %u "
               "bytes).\n",
            x->shown_name.c_str(), event.file_size);
        abandon_file(x);
        return true;
    case RAVELIN_ERROR_DATA_WITHOUT_FILE:
        report_stray_data(x, event.chunk_count);
        return true;
    case RAVELIN_ERROR_NO_FILE_ENTRY:
        // The first archive is named by its place only when others follow.
        if (event.member == 0)
            x->first_without_entry = true;
        else
            report_no_file_entry(x, true, event.member);
        return true;
    case RAVELIN_ERROR_TRUNCATED:
        // What came of a cut-off stored block stays in the file, which the
        // file's end then finds incomplete.
        write_output(x, event.data, event.length);
        print_line(x, "\nError: the archive is cut off.");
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
        if (event.member == 1 && x->first_without_entry) {
            report_no_file_entry(x, true, 0);
            x->first_without_entry = false;
        }
        if (event.member == 0) {
            if (!x->options.quiet)
                say(x, x->console.no_progress ? "Archive: %s\n" : "Archive: %s",
                    x->archive_name.c_str());
            if (x->options.mode == mode_list)
                print_listing_row_header();
            x->started = true;
        }
        return true;
    case RAVELIN_EVENT_ENTRY_START:
        print_text(x, "\n");
        return true;
    case RAVELIN_EVENT_FILE:
        open_entry(x, event);
        return true;
    case RAVELIN_EVENT_DATA:
        x->packed_size += RAVELIN_CHUNK_HEADER_SIZE + uint64_t{event.payload_size};
        if (write_output(x, event.data, event.length))
            update_progress(x);
        return true;
    case RAVELIN_EVENT_FILE_END:
        finish_file(x, event);
        return true;
    case RAVELIN_EVENT_DAMAGE:
        return report_damage(x, event);
    default:
        return true;
    }
}

// The whole walk over the archive open on fd.
void walk_archive(extraction* x, int fd)
{
    ravelin_source* source = nullptr;
    ravelin_status status = ravelin_source_from_fd(fd, &source);
    ravelin_reader_options options;
    ravelin_reader_options_init(&options);
    options.threads = x->options.threads;
    if (status == RAVELIN_OK)
        status = ravelin_reader_create(&options, source, &x->reader);
    if (status != RAVELIN_OK) {
        // The reader's buffers, a fixed few hundred KiB, cannot be had.
        print_line(x, "Error: not enough memory. Skipped.");
        x->all_whole = false;
        ravelin_source_free(source);
        return;
    }
    ravelin_event event;
    while ((status = ravelin_reader_next(x->reader, &event)) == RAVELIN_OK)
        if (!handle_event(x, event) || x->stopped)
            break;
    if (status == RAVELIN_END) {
        if (x->first_without_entry)
            report_no_file_entry(x, false, 0);
        print_text(x, "\n\n");
    } else if (status != RAVELIN_OK) {
        // The archive cannot be read on (a device error, a directory).
        say(x, x->started ? "\nError: reading %s failed!\n"
                          : "Error: reading %s failed!\n",
            x->archive_name.c_str());
        x->all_whole = false;
    }
    if (x->options.mode == mode_list && x->started)
        list_total(x);
    // A listing that did not reach standard output (a full disk, a closed
    // pipe) is none: said where it can still be seen.
    if (x->options.mode == mode_list &&
        (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        std::fputs("Error: writing the listing failed!\n", stderr);
        std::fflush(stderr);
        x->all_whole = false;
    }
    ravelin_reader_free(x->reader);
    x->reader = nullptr;
    ravelin_source_free(source);
}

}  // namespace

int extract_archive(const char* archive_path, const extract_options& options)
{
    extraction x;
    x.options = options;
    x.console.no_progress = options.quiet || options.mode == mode_list;
    x.console.messages = options.quiet || options.mode == mode_stdout ? stderr
                                                              : stdout;
    if (options.mode == mode_stdout)
        use_binary_output();
    x.archive_name = archive_path != nullptr ? printable_name(archive_path)
                                             : std::string("stdin");
    int fd = archive_path != nullptr ? open_archive(archive_path)
                                     : standard_input_archive();
    if (fd < 0) {
        say(&x, "Error: could not open %s\n", x.archive_name.c_str());
        return -1;
    }
    // An archive read from standard input gives nothing of itself.
    if (archive_path != nullptr)
        x.stamp = stamp_of(fd);
    walk_archive(&x, fd);
    // The walk ends every file it began; one left open (the walk stopped
    // at a damaged entry or a read error) is closed all the same.
    if (x.writing)
        abandon_file(&x);
    if (archive_path != nullptr)
        close_archive(fd);
    return x.all_whole ? 0 : -1;
}
