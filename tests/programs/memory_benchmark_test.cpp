// The in-memory benchmark, called in this process with passes of a few
// milliseconds (the command line always asks for 3000) and its standard
// output captured. Its refusals are rows of the command-line table.
#include "lib/codec/codec.h"
#include "programs/ferrow/pack.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define FERROW_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERROW_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr uint32_t short_pass = 2;  // milliseconds

struct benchmark_run {
    int result;
    std::string out;
};

// Runs the benchmark with standard output sent to a file.
benchmark_run run_captured(int level, const std::string& path)
{
    int result = 0;
    std::string out = capture_stdout([&] {
        result = run_memory_benchmark(level, path.c_str(), short_pass);
    });
    return {result, out};
}

std::string format_ratio(int32_t compressed, size_t size)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  static_cast<double>(compressed) / size * 100.0);
    return text;
}

// The text with every speed, a number with one decimal before " Mbyte/s",
// replaced by '#'; a speed of another form is left as it stands.
std::string mask_speeds(std::string text)
{
    const std::string unit = " Mbyte/s";
    for (size_t end = text.find(unit); end != std::string::npos;
         end = text.find(unit, end + 1)) {
        size_t start = end;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(
                                text[start - 1])))
            --start;
        bool one_decimal = end - start == 1 && start >= 3 &&
                           text[start - 1] == '.' &&
                           std::isdigit(static_cast<unsigned char>(
                               text[start - 2]));
        if (!one_decimal)
            continue;
        start -= 2;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(
                                text[start - 1])))
            --start;
        text.replace(start, end - start, "#");
        end = start;
    }
    return text;
}

}  // namespace

TEST(memory_benchmark, output_capacity)
{
    struct capacity_case {
        uint32_t input_size;
        uint32_t capacity;
    };
    const capacity_case cases[] = {
        {0, 66},
        {10, 66},
        {63, 66},
        {64, 67},
        {1000000, 1050000},
        {204522253, 214748365},  // input_size * 21 passes 2^32
        {0x7FFFFFFF, 2254857829u},
    };
    for (const capacity_case& c : cases)
        EXPECT_EQ(c.capacity, benchmark_output_capacity(c.input_size))
            << c.input_size;
}

TEST(memory_benchmark, messages_in_order_with_ratio_and_speeds)
{
    scratch_dir dir;
    const size_t size = 100000;
    bytes data = text_like_bytes(size, 9);
    write_file(dir / "in", data);
    bytes block(benchmark_output_capacity(size));
    for (int level : {1, 2}) {
        SCOPED_TRACE("level " + std::to_string(level));
        int32_t compressed = compress_at_level(
            level, data.data(), static_cast<int32_t>(size), block.data());
        benchmark_run run = run_captured(level, dir / "in");
        EXPECT_EQ(0, run.result);
        EXPECT_EQ("Reading source file....\n"
                  "Setting HIGH_PRIORITY_CLASS...\n"
                  "Benchmarking Ravelin Level " + std::to_string(level) +
                      ", please wait...\n"
                      "\nCompressed 100000 bytes into " +
                      std::to_string(compressed) + " bytes (" +
                      format_ratio(compressed, size) +
                      "%) at # Mbyte/s.\n"
                      "\nDecompressed at # Mbyte/s.\n"
                      "\n(1 MB = 1000000 byte)\n",
                  mask_speeds(run.out));
    }
}

TEST(memory_benchmark, empty_input_prints_a_ratio_of_zero)
{
    scratch_dir dir;
    write_file(dir / "empty", "");
    benchmark_run run = run_captured(2, dir / "empty");
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("Reading source file....\n"
              "Setting HIGH_PRIORITY_CLASS...\n"
              "Benchmarking Ravelin Level 2, please wait...\n"
              "\nCompressed 0 bytes into 0 bytes (0.0%) at 0.0 Mbyte/s.\n"
              "\nDecompressed at 0.0 Mbyte/s.\n"
              "\n(1 MB = 1000000 byte)\n",
              run.out);
}

TEST(memory_benchmark, short_read_names_the_stored_name)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a sysfs file that is shorter than its size and a "
                    "symbolic link to it";
#else
    // A sysfs attribute measures a whole page but holds a short text.
    const std::string source = "/sys/devices/system/cpu/online";
    struct stat status;
    bytes content = read_file(source);
    if (stat(source.c_str(), &status) != 0 || content.empty() ||
        static_cast<size_t>(status.st_size) <= content.size())
        GTEST_SKIP() << source << " does not shrink when read here";

    scratch_dir dir;
    ASSERT_EQ(0, symlink(source.c_str(), (dir / "cpu\\online").c_str()));
    benchmark_run run = run_captured(1, dir / "cpu\\online");
    EXPECT_EQ(-1, run.result);
    EXPECT_EQ("Reading source file....\n"
              "Error reading file online!\n"
              "Read " + std::to_string(content.size()) + " bytes, expecting " +
                  std::to_string(status.st_size) + " bytes\n",
              run.out);
#endif
}

TEST(memory_benchmark, buffers_that_cannot_be_obtained)
{
#if defined(FERROW_UNDER_ASAN)
    GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#elif defined(_WIN32)
    GTEST_SKIP() << "needs fork and an address-space limit (setrlimit)";
#else
    // The largest input taken, in a child limited to 256 MiB of address
    // space; the sparse file costs no disk.
    scratch_dir dir;
    std::string path = dir / "sparse";
    write_file(path, "");
    ASSERT_EQ(0, truncate(path.c_str(), 0x7FFFFFFF));
    std::string out_path = dir / "stdout";
    constexpr int limit_not_in_force = 125;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit limit = {256u << 20, 256u << 20};
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
        // A user-mode emulator keeps the limit to itself; then the child
        // would run the whole benchmark on 2 GiB instead.
        if (mmap(nullptr, 512u << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0) != MAP_FAILED)
            _exit(limit_not_in_force);
        dup2(out, 1);
        int result = run_memory_benchmark(2, path.c_str(), short_pass);
        std::fflush(stdout);
        _exit(result & 0xFF);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == limit_not_in_force)
        GTEST_SKIP() << "the address-space limit is not in force here";
    EXPECT_EQ(255, WEXITSTATUS(status));
    EXPECT_EQ(to_bytes("Error: not enough memory!\n"), read_file(out_path));
#endif
}
