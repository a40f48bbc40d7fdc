/*
 * Times how fast one file compresses and decompresses in memory. The file is opened, measured and
 * refused when it is an archive or of 2 GiB or more; then it is read whole into one of two heap
 * buffers. The compression passes must run first: they leave in the shared benchmark_buffers the
 * block and its length, which the decompression passes unpack over the input buffer. The result is
 * 0 once both speeds are printed and -1 on a refusal or failure.
 */
#include "programs/common/archive_files.h"
#include "programs/ferrow/input_file.h"
#include "programs/ferrow/pack.h"
#include "programs/ferrow/platform.h"

#include <ravelin/archive.h>
#include <ravelin/block.h>

#include <cstdlib>

namespace {

constexpr uint32_t smallest_output_capacity = 66;
constexpr int pass_count = 3;

// Spins until the tick count changes. A pass started in the middle of a tick would count the part
// already gone as its own time.
uint32_t wait_for_fresh_tick()
{
    uint32_t first = read_tick_count();
    uint32_t now = first;
    while (now == first)
        now = read_tick_count();
    return now;
}

double megabytes_per_second(uint64_t calls, uint32_t input_size,
                            uint32_t elapsed)
{
    // Guards the division when no tick has passed. Otherwise 200 calls on 1000000 bytes in 4000 ms
    // give 200 * 1000000 / 4.0 / 1000000 = 50.0.
    if (elapsed == 0)
        return 0.0;
    return static_cast<double>(calls) * input_size / (elapsed / 1000.0) /
           1000000.0;
}

// Borrows both buffers; benchmark_open_input allocates and frees them. input is the source when
// compressing and the destination when decompressing.
struct benchmark_buffers {
    uint8_t* input;
    uint32_t input_size;
    uint8_t* output;
    uint32_t output_capacity;
    int32_t compressed_size;
};

// One timed pass of compressions (or decompressions) that starts on a
// fresh tick and lasts at least pass_milliseconds; the speed it reached.
double time_pass(benchmark_buffers* buffers, int level, bool compressing,
                 uint32_t pass_milliseconds)
{
    uint32_t start = wait_for_fresh_tick();
    uint64_t calls = 0;
    // The unsigned difference holds when the tick count wraps: from 4294967000 to 200 it is 496.
    while (read_tick_count() - start < pass_milliseconds) {
        ++calls;
        if (compressing)
            buffers->compressed_size = compress_at_level(
                level, buffers->input,
                static_cast<int32_t>(buffers->input_size), buffers->output);
        else
            (void)decompress_block(
                buffers->output,
                static_cast<uint32_t>(buffers->compressed_size),
                buffers->input, buffers->input_size);
    }
    // Read again, as the last call may run past the limit: with calls of 1200 ms and a 3000 ms
    // pass, three calls are divided by 3600 ms.
    uint32_t end = read_tick_count();
    return megabytes_per_second(calls, buffers->input_size, end - start);
}

// The highest speed counts, so a pass slowed by other work on the machine does not lower the
// result.
double best_of_passes(benchmark_buffers* buffers, int level, bool compressing,
                      uint32_t pass_milliseconds)
{
    double best = 0.0;
    for (int pass = 0; pass < pass_count; ++pass) {
        double speed = time_pass(buffers, level, compressing,
                                 pass_milliseconds);
        if (speed > best)
            best = speed;
    }
    return best;
}

void run_passes(benchmark_buffers* buffers, int level,
                uint32_t pass_milliseconds)
{
    std::printf("Benchmarking Ravelin Level %d, please wait...\n", level);
    // Shows the message before the long silence of the passes, at least three times
    // pass_milliseconds.
    std::fflush(stdout);
    double compress_speed = best_of_passes(buffers, level, true,
                                           pass_milliseconds);
    // An empty input has no ratio; 0.0 stands in its place.
    double ratio = buffers->input_size == 0
                       ? 0.0
                       : static_cast<double>(buffers->compressed_size) /
                             buffers->input_size * 100.0;
    // The percentage is the size that remains, not the saving: 1000 bytes into 250 print 25.0%.
    std::printf("\nCompressed %d bytes into %d bytes (%.1f%%) at %.1f "
                "Mbyte/s.\n",
                static_cast<int>(buffers->input_size),
                static_cast<int>(buffers->compressed_size), ratio,
                compress_speed);
    std::fflush(stdout);
    double decompress_speed = best_of_passes(buffers, level, false,
                                             pass_milliseconds);
    std::printf("\nDecompressed at %.1f Mbyte/s.\n\n(1 MB = 1000000 byte)\n",
                decompress_speed);
}

// Reads the whole input with one read; false (after its two messages) when
// fewer bytes came, a read failed, or the input goes on past its measured
// size: a file of /proc measures 0 bytes and gives more, and would be
// timed as an empty input, as packing refuses it.
bool load_input(FILE* input, const char* input_path,
                benchmark_buffers* buffers)
{
    std::puts("Reading source file....");
    size_t got = std::fread(buffers->input, 1, buffers->input_size, input);
    // The extra byte is tried only when the buffer was filled. With a measured size of 0, fread
    // gives 0 at once and this byte alone tells an empty file from one with data.
    bool longer = got == buffers->input_size && std::fgetc(input) != EOF;
    if (got == buffers->input_size && !longer && std::ferror(input) == 0)
        return true;
    std::printf("Error reading file %s!\n", ravelin_stored_name(input_path));
    std::printf(longer ? "Read more than %d bytes, expecting %d bytes\n"
                       : "Read %d bytes, expecting %d bytes\n",
                static_cast<int>(got), static_cast<int>(buffers->input_size));
    return false;
}

int benchmark_open_input(FILE* input, int level, const char* input_path,
                         uint32_t input_size, uint32_t pass_milliseconds)
{
    benchmark_buffers buffers;
    buffers.input_size = input_size;
    buffers.output_capacity = benchmark_output_capacity(input_size);
    buffers.compressed_size = 0;
    // One byte at least, so that an empty input is not mistaken for a
    // failed allocation.
    buffers.input = static_cast<uint8_t*>(
        std::malloc(input_size == 0 ? 1 : input_size));
    buffers.output = static_cast<uint8_t*>(
        std::malloc(buffers.output_capacity));
    int result = -1;
    if (buffers.input == nullptr || buffers.output == nullptr) {
        std::puts("Error: not enough memory!");
    } else if (load_input(input, input_path, &buffers)) {
        std::puts("Setting HIGH_PRIORITY_CLASS...");
        raise_priority();
        run_passes(&buffers, level, pass_milliseconds);
        result = 0;
    }
    // Reached on every path, also when just one allocation succeeded: free ignores a null pointer.
    std::free(buffers.input);
    std::free(buffers.output);
    return result;
}

}  // namespace

uint32_t benchmark_output_capacity(uint32_t input_size)
{
    // The same as input_size * 1.05 rounded down, without floating point.
    uint64_t capacity = uint64_t{input_size} * 21u / 20u;
    // 62 bytes give 1302 / 20 = 65, raised to 66; from 63 bytes on the computed value stands.
    if (capacity < smallest_output_capacity)
        return smallest_output_capacity;
    // Fits in 32 bits for every size the benchmark accepts: 2147483647 gives 2254857829.
    return static_cast<uint32_t>(capacity);
}

int run_memory_benchmark(int level, const char* input_path,
                         uint32_t pass_milliseconds)
{
    FILE* input = open_input(input_path);
    if (input == nullptr)
        return -1;
    int64_t measured = measure_input(input);
    int result = -1;
    if (has_archive_signature(input)) {
        std::puts("Error: no benchmark for ferrow archive!");
    } else if (measured > largest_input_size) {
        std::printf("Error: file %s is too large (2 GiB or more).\n",
                    input_path);
    } else {
        // An input that cannot be measured counts as empty; load_input then refuses it if it
        // yields a byte.
        uint32_t input_size =
            measured < 0 ? 0 : static_cast<uint32_t>(measured);
        result = benchmark_open_input(input, level, input_path, input_size,
                                      pass_milliseconds);
    }
    std::fclose(input);
    return result;
}
