/*
 * Gives tests temporary directories, whole-file I/O, child processes with captured output, and
 * repeatable test data. The run functions build a word list, with the words of FERROW_TEST_WRAPPER
 * ahead of the program, and hand it to run_words. That forks, sends the child's outputs to files
 * in a scratch_dir, waits, and reads the files back before the directory goes. The data generators
 * depend on nothing but length and seed, so a failing case can be repeated.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

scratch_dir::scratch_dir()
{
    std::string pattern = (fs::temp_directory_path() / "ferrow-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy ending in a null
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        std::abort();
    path = buffer.data();
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    // Restore permissions that tests took away so that removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows links, so a link is skipped lest its target outside the
        // directory be altered.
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
    struct stat st;
    // lstat looks at the link itself, so a dangling link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

bytes to_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

namespace {

// A file that was never created reads as an empty string, as when the child stopped before opening
// it.
std::string slurp_and_remove(const std::string& path)
{
    bytes data = read_file(path);
    unlink(path.c_str());
    return std::string(data.begin(), data.end());
}

std::vector<std::string> wrapper_words()
{
    std::vector<std::string> words;
    const char* wrapper = std::getenv("FERROW_TEST_WRAPPER");
    if (wrapper == nullptr)
        return words;
    // Splits at whitespace only; quotes in the variable have no special meaning.
    std::istringstream in(wrapper);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Runs the command in words with the standard streams of run_program.
run_result run_words(std::vector<std::string> words, const std::string& cwd)
{
    scratch_dir capture;
    std::string out_path = capture / "stdout";
    std::string err_path = capture / "stderr";

    // argv points into the strings of words, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // The files are opened before chdir, so a relative temporary path still resolves against
        // the parent's directory.
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        // dup2 puts the files on the standard descriptors, which the program keeps across the
        // exec.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        // Runs after chdir, so a relative program path containing a slash is resolved against cwd.
        execvp(argv[0], argv.data());
        // Reached only when the exec failed. _exit leaves alone the stdio buffers copied from the
        // parent, which exit would write out a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run_result result;
    // A child ended by a signal has no exit code and is reported as -1.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp_and_remove(out_path);
    result.err = slurp_and_remove(err_path);
    return result;
}

}  // namespace

run_result run_program(const std::string& program,
                       const std::vector<std::string>& args,
                       const std::string& cwd)
{
    std::vector<std::string> words = wrapper_words();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return run_words(words, cwd);
}

run_result run_limited_program(const std::string& limits,
                               const std::string& program,
                               const std::vector<std::string>& args,
                               const std::string& cwd)
{
    // The shell sets the limits and then becomes the wrapped program, which
    // gets its arguments unquoted as "$@".
    std::vector<std::string> words = {"/bin/sh", "-c",
                                      limits + " && exec \"$@\"", "sh"};
    for (const std::string& word : wrapper_words())
        words.push_back(word);
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return run_words(words, cwd);
}

bytes random_bytes(size_t n, uint32_t seed)
{
    bytes data(n);
    // The shifts and xors below would keep a zero state at zero for good; adding 1 lets seed 0
    // start from 1.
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
    // Every word has at least one character, so n + 1 noise bytes are enough to pick words without
    // reusing any.
    bytes noise = random_bytes(n + 1, seed);
    bytes data;
    data.reserve(n);
    size_t i = 0;
    while (data.size() < n) {
        const char* word = words[noise[i++ % noise.size()] % 26];
        // The length check cuts the last word short, so the result has exactly n bytes.
        for (; *word != '\0' && data.size() < n; ++word)
            data.push_back(static_cast<uint8_t>(*word));
    }
    return data;
}
