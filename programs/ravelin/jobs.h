// ravelin's jobs: the command line with the conventions of lz4, zstd and
// gzip over the archive engine. main.cpp is the program; tests call these.
#ifndef RAVELIN_PROGRAM_JOBS_H
#define RAVELIN_PROGRAM_JOBS_H

#include <cstdint>
#include <string>
#include <vector>

enum ravelin_mode {
    mode_compress,
    mode_decompress,
    mode_test,
    mode_list,
    mode_benchmark,
};

// How much goes to standard error besides errors: 0 (-qq) nothing else,
// 1 (-q) warnings, 2 (the default) also the progress line when standard
// error is a terminal, 3 (-v) also a summary line a file.
constexpr int verbosity_errors = 0;
constexpr int verbosity_warnings = 1;
constexpr int verbosity_default = 2;
constexpr int verbosity_summary = 3;

struct ravelin_settings {
    ravelin_mode mode = mode_compress;
    int level = 2;                 // RAVELIN_LEVEL_FAST or 1 to 9
    uint32_t threads = 0;          // as in ravelin_writer_options
    bool to_stdout = false;        // -c
    std::string output;            // -o; empty: derived from each input
    bool force = false;            // -f
    bool remove_source = false;    // --rm
    bool recursive = false;        // -r
    int verbosity = verbosity_default;
    int first_level = 2;           // -b#
    int last_level = 0;            // -e#; 0: the first
    uint32_t seconds = 3;          // -i#: seconds a level, each way
    std::vector<std::string> files;  // "-" is standard input
};

// Exit statuses, as lz4, zstd and gzip give them.
constexpr int exit_success = 0;
constexpr int exit_failure = 1;  // a file failed; the others were done
constexpr int exit_usage = 2;    // the command line is wrong

// Reads the command line into *settings. -1 when the run should go on;
// otherwise the exit status, -h and -V having printed their text to
// standard output and a usage error its message to standard error.
int parse_command_line(int argc, char** argv, ravelin_settings* settings);

// Does what settings ask, file by file, and gives the exit status.
int run_ravelin(const ravelin_settings& settings);

// The largest member ravelin writes: 2 GiB less one block. An input of
// 2 GiB or more is cut into members of this many bytes (the last shorter),
// each a whole archive under the same name; a shorter input is one member
// of any size, exactly as ferrow writes it.
constexpr uint64_t largest_member_size = (uint64_t{1} << 31) - 65536;
constexpr uint64_t split_threshold = uint64_t{1} << 31;

// What the compressor writes for one input.
struct compress_job {
    int level = 2;
    uint32_t threads = 0;
    std::string name;  // the stored name
    // Members of 2 GiB less a block once the input reaches 2 GiB; tests
    // give smaller sizes, with threshold - member_size at most one block.
    uint64_t member_size = largest_member_size;
    uint64_t threshold = split_threshold;
};

// Byte counts and the outcome of one job, for messages and tests.
struct job_result {
    uint64_t bytes_in = 0;
    uint64_t bytes_out = 0;
    uint32_t members = 0;
    std::string reason;  // why the job failed; empty on success
};

// The progress line of the file being worked on, drawn on standard error
// at most four times a second; off when label is empty.
struct progress_meter {
    std::string label;
    bool decompressing = false;
    uint64_t started_ms = 0;
    uint64_t drawn_ms = 0;
    bool shown = false;
};

// Compresses the input on in_fd (size bytes, or -1 when unknown: read to
// its end) into out_fd, which must seek when the size is unknown. false
// with result->reason on failure.
bool compress_descriptor(int in_fd, int64_t size, int out_fd,
                         const compress_job& job, progress_meter* meter,
                         job_result* result);

// What the decompressor does with the archive on in_fd.
struct decompress_job {
    uint32_t threads = 0;
    int out_fd = -1;  // -1: only test
    bool list = false;  // pass over the data, counting the stored sizes
};

struct archive_summary {
    uint32_t members = 0;
    std::string name;  // the stored name
    uint64_t stored_bytes = 0;  // the sum of the stored sizes
};

// Reads the archive on in_fd, checking every chunk, and writes its file's
// bytes to job.out_fd; consecutive members of one name are one file. An
// archive of several names is refused. false with result->reason.
bool decompress_descriptor(int in_fd, const decompress_job& job,
                           progress_meter* meter, archive_summary* summary,
                           job_result* result);

// The in-memory benchmark of -b: every level from first_level to
// last_level on each file, printed as a table on standard output.
int run_benchmark(const ravelin_settings& settings);

#endif  // RAVELIN_PROGRAM_JOBS_H
