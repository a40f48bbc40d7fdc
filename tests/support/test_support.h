// Helpers shared by the tests: scratch directories, whole-file I/O and
// running the built programs as processes.
#ifndef RAVELIN_TEST_SUPPORT_H
#define RAVELIN_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// A fresh empty directory, removed with everything in it at scope exit.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string operator/(const std::string& name) const;
};

bytes read_file(const std::string& path);
// fopen, with a test failure naming the path when it fails.
FILE* open_or_fail(const std::string& path, const char* mode);
void write_file(const std::string& path, const bytes& data);
void write_file(const std::string& path, const std::string& text);
bool path_exists(const std::string& path);  // lstat: links count too
bytes to_bytes(const std::string& text);

// On Windows the console's text mode writes every line break as CR LF;
// console_text gives such text back with LF alone, as on other systems.
// A lone CR (the progress line's) stays. Unchanged elsewhere.
std::string console_text(std::string text);

struct run_result {
    // 0 to 255, as a POSIX shell shows it (exit status -1 is 255), or -1
    // when the process did not exit normally (a signal, an exception)
    int exit_status;
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// The words of program with its arguments, behind the test wrapper (the
// environment variable FERROW_TEST_WRAPPER below) when one is set.
std::vector<std::string> wrapped_command(const std::string& program,
                                         const std::vector<std::string>& args);

// Runs program with args in directory cwd (the current one when empty),
// standard input from the null device. When the environment variable
// FERROW_TEST_WRAPPER is set (for example "valgrind -q --error-exitcode=99")
// its words are put before the program. Both outputs pass console_text.
run_result run_program(const std::string& program,
                       const std::vector<std::string>& args,
                       const std::string& cwd = "");

// run_program under the limits that the shell command `limits` sets (for
// example "ulimit -f 1"), which bind the wrapper too. Needs /bin/sh.
run_result run_limited_program(const std::string& limits,
                               const std::string& program,
                               const std::vector<std::string>& args,
                               const std::string& cwd = "");

// run_program inside the shell command `script`, in which "$@" stands for
// the program with its arguments (behind the wrapper when one is set), for
// example `"$@" >&-` or `printf data | "$@"`. Needs /bin/sh.
run_result run_shell_program(const std::string& script,
                             const std::string& program,
                             const std::vector<std::string>& args,
                             const std::string& cwd = "");

#ifndef _WIN32
// Starts program (behind the wrapper, if any) in cwd without waiting for
// it: standard input from the null device, standard output and standard
// error on the descriptors given (which the caller opened close-on-exec),
// SIGINT, SIGTERM, SIGHUP and SIGPIPE at their defaults. The process id.
int start_program(const std::string& program,
                  const std::vector<std::string>& args, const std::string& cwd,
                  int out_fd, int err_fd);

// Waits for a started program to end: its exit status as in run_result.
int wait_for_program(int pid);
#endif

// Runs body with this process's standard output sent to a file; what it
// printed, passed through console_text.
std::string capture_stdout(const std::function<void()>& body);

// A source over data, for ravelin_source_from_callbacks with
// read_in_pieces: it gives at most piece bytes a read, as a pipe does, and
// fails every read from fail_at bytes on.
struct piecewise_source {
    const bytes* data;
    size_t position;
    size_t piece;
    size_t fail_at;
};
int64_t read_in_pieces(void* context, void* buffer, size_t capacity);

// Data generators for round trips and fixtures; the same seed gives the
// same bytes.
bytes random_bytes(size_t n, uint32_t seed);
bytes text_like_bytes(size_t n, uint32_t seed);

#endif  // RAVELIN_TEST_SUPPORT_H
