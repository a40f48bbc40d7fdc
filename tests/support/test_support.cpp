#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string slurp_and_remove(const std::string& path)
{
    bytes data = read_file(path);
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::string(data.begin(), data.end());
}

std::vector<std::string> wrapper_words()
{
    std::vector<std::string> words;
    const char* wrapper = std::getenv("FERROW_TEST_WRAPPER");
    if (wrapper == nullptr)
        return words;
    std::istringstream in(wrapper);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The platform's parts: a fresh directory, a child process with its
// standard streams sent to files, and a redirection of this process's own
// standard output.
#ifdef _WIN32

// Paths with '/' only, as on POSIX systems: a backslash in a test's path
// is then always one that the test wrote itself.
std::string make_scratch_directory()
{
    fs::path base = fs::temp_directory_path();
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path candidate =
            base / ("ferrow-test-" + std::to_string(GetCurrentProcessId()) +
                    "-" + std::to_string(serial++) + "-" +
                    std::to_string(GetTickCount()));
        std::error_code error;
        if (fs::create_directory(candidate, error))
            return candidate.generic_string();
    }
    std::abort();
}

// One argument quoted so that the C runtime's parser gives it back
// unchanged: backslashes are literal unless they come before a quote.
void append_quoted(std::string* line, const std::string& argument)
{
    if (!line->empty())
        *line += ' ';
    if (!argument.empty() &&
        argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        *line += argument;
        return;
    }
    *line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            line->append(2 * backslashes + 1, '\\');
        else
            line->append(backslashes, '\\');
        backslashes = 0;
        *line += c;
    }
    line->append(2 * backslashes, '\\');
    *line += '"';
}

HANDLE open_inheritable(const char* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The exit code as a POSIX shell shows it: 0 to 255, -1 (exit status -1)
// as 255; anything else (an exception code) counts as an abnormal end.
int shell_exit_status(DWORD code)
{
    if (code <= 255)
        return static_cast<int>(code);
    if (code == 0xFFFFFFFFu)
        return 255;
    return -1;
}

// Starts the command line with the three standard handles; false (with
// GetLastError set) when no process could be started. Wine now and then
// fails a start with an internal error (one in a few thousand); nothing
// ran then, so the start is tried again.
bool start_process(const std::string& program, std::string& line,
                   const std::string& cwd, HANDLE in, HANDLE out, HANDLE err,
                   PROCESS_INFORMATION* process)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // A crashing child ends at once instead of waiting at a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr,
                           TRUE, 0, nullptr,
                           cwd.empty() ? nullptr : cwd.c_str(), &startup,
                           process))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR)
            return false;
    }
    return false;
}

int run_child(std::vector<std::string>& words, const std::string& cwd,
              const std::string& out_path, const std::string& err_path)
{
    // The built programs are named by paths of the build host, which the
    // current drive resolves.
    words[0] = fs::absolute(words[0]).string();
    std::string line;
    for (const std::string& word : words)
        append_quoted(&line, word);
    HANDLE in = open_inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = open_inheritable(out_path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = open_inheritable(err_path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    bool opened = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                  err != INVALID_HANDLE_VALUE;
    int status = 126;  // as a shell says when it cannot run a command
    PROCESS_INFORMATION process = {};
    if (opened && start_process(words[0], line, cwd, in, out, err, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        status = shell_exit_status(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else if (opened) {
        // Said where the test looks: the child's standard error.
        std::string reason = "CreateProcess failed with error " +
                             std::to_string(GetLastError()) + "\n";
        DWORD written = 0;
        WriteFile(err, reason.data(), static_cast<DWORD>(reason.size()),
                  &written, nullptr);
        status = 127;
    }
    for (HANDLE handle : {in, out, err})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    return status;
}

// In text mode, as the console is: line breaks come out as CR LF.
int open_capture_file(const std::string& path)
{
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC,
                 _S_IREAD | _S_IWRITE);
}

#else  // POSIX

std::string make_scratch_directory()
{
    std::string pattern = (fs::temp_directory_path() / "ferrow-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        std::abort();
    return buffer.data();
}

// Starts the command with standard input from the null device and the two
// outputs on the descriptors given, the signals that interrupt a run at
// their defaults whatever this process does with them.
pid_t start_child(std::vector<std::string>& words, const std::string& cwd,
                  int out, int err)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(signal_number, SIG_DFL);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int wait_child(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_child(std::vector<std::string>& words, const std::string& cwd,
              const std::string& out_path, const std::string& err_path)
{
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int out = open(out_path.c_str(), flags, 0600);
    int err = open(err_path.c_str(), flags, 0600);
    int status = 126;  // as a shell says when it cannot run a command
    if (out >= 0 && err >= 0)
        status = wait_child(start_child(words, cwd, out, err));
    for (int fd : {out, err})
        if (fd >= 0)
            close(fd);
    return status;
}

int open_capture_file(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

#endif

// The descriptor that held standard output before, or -1 when the file
// cannot be opened. (The C runtime of Windows has dup, dup2 and close too.)
int redirect_stdout(const std::string& path)
{
    int out = open_capture_file(path);
    if (out < 0)
        return -1;
    int saved = dup(1);
    dup2(out, 1);
    close(out);
    return saved;
}

void restore_stdout(int saved)
{
    dup2(saved, 1);
    close(saved);
}

}  // namespace

scratch_dir::scratch_dir() : path(make_scratch_directory()) {}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    // Restore permissions that tests took away so that removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all,
                            fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ignored);
}

std::string scratch_dir::operator/(const std::string& name) const
{
    return path + "/" + name;
}

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in),
                 std::istreambuf_iterator<char>());
}

FILE* open_or_fail(const std::string& path, const char* mode)
{
    FILE* file = std::fopen(path.c_str(), mode);
    EXPECT_NE(nullptr, file) << path;
    return file;
}

void write_file(const std::string& path, const bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

void write_file(const std::string& path, const std::string& text)
{
    write_file(path, to_bytes(text));
}

bool path_exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

bytes to_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

std::string console_text(std::string text)
{
#ifdef _WIN32
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            text[kept++] = text[i];
    text.resize(kept);
#endif
    return text;
}

std::vector<std::string> wrapped_command(const std::string& program,
                                         const std::vector<std::string>& args)
{
    std::vector<std::string> words = wrapper_words();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

namespace {

// Runs the command in words with the standard streams of run_program.
run_result run_words(std::vector<std::string> words, const std::string& cwd)
{
    scratch_dir capture;
    std::string out_path = capture / "stdout";
    std::string err_path = capture / "stderr";

    run_result result;
    result.exit_status = run_child(words, cwd, out_path, err_path);
    result.out = console_text(slurp_and_remove(out_path));
    result.err = console_text(slurp_and_remove(err_path));
    return result;
}

}  // namespace

run_result run_program(const std::string& program,
                       const std::vector<std::string>& args,
                       const std::string& cwd)
{
    return run_words(wrapped_command(program, args), cwd);
}

run_result run_limited_program(const std::string& limits,
                               const std::string& program,
                               const std::vector<std::string>& args,
                               const std::string& cwd)
{
    // The shell sets the limits and then becomes the wrapped program.
    return run_shell_program(limits + " && exec \"$@\"", program, args, cwd);
}

run_result run_shell_program(const std::string& script,
                             const std::string& program,
                             const std::vector<std::string>& args,
                             const std::string& cwd)
{
    // The wrapped program gets its arguments unquoted as "$@".
    std::vector<std::string> words = {"/bin/sh", "-c", script, "sh"};
    const std::vector<std::string> command = wrapped_command(program, args);
    words.insert(words.end(), command.begin(), command.end());
    return run_words(words, cwd);
}

#ifndef _WIN32
int start_program(const std::string& program,
                  const std::vector<std::string>& args, const std::string& cwd,
                  int out_fd, int err_fd)
{
    std::vector<std::string> words = wrapped_command(program, args);
    return start_child(words, cwd, out_fd, err_fd);
}

int wait_for_program(int pid)
{
    return wait_child(pid);
}
#endif

std::string capture_stdout(const std::function<void()>& body)
{
    scratch_dir capture;
    std::string out_path = capture / "stdout";
    std::fflush(stdout);
    int saved = redirect_stdout(out_path);
    if (saved < 0) {
        ADD_FAILURE() << "cannot send standard output to " << out_path;
        return "";
    }
    body();
    std::fflush(stdout);
    restore_stdout(saved);
    return console_text(slurp_and_remove(out_path));
}

int64_t read_in_pieces(void* context, void* buffer, size_t capacity)
{
    piecewise_source* p = static_cast<piecewise_source*>(context);
    if (p->position >= p->fail_at)
        return -1;
    size_t n = std::min({capacity, p->piece, p->data->size() - p->position,
                         p->fail_at - p->position});
    if (n > 0)
        std::memcpy(buffer, p->data->data() + p->position, n);
    p->position += n;
    return static_cast<int64_t>(n);
}

bytes random_bytes(size_t n, uint32_t seed)
{
    bytes data(n);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < n; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = static_cast<uint8_t>(state >> 24);
    }
    return data;
}

bytes text_like_bytes(size_t n, uint32_t seed)
{
    static const char* const words[] = {
        "the ", "of ", "and ", "a ", "to ", "in ", "is ", "archive ",
        "block ", "compress ", "stream ", "fast ", "byte ", "match ",
        "literal ", "window ", "table ", "hash ", "run ", "token ",
        "\n", ", ", ". ", "distance ", "length ", "level "};
    bytes noise = random_bytes(n + 1, seed);
    bytes data;
    data.reserve(n);
    size_t i = 0;
    while (data.size() < n) {
        const char* word = words[noise[i++ % noise.size()] % 26];
        for (; *word != '\0' && data.size() < n; ++word)
            data.push_back(static_cast<uint8_t>(*word));
    }
    return data;
}
