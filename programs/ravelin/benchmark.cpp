// -b: the codec timed in memory on each file, level by level, as lz4 -b
// does: the file cut into the archive's blocks, each compressed and
// expanded on one thread, every block checked once.
#include "programs/ravelin/console.h"
#include "programs/ravelin/jobs.h"
#include "ravelin/archive.h"
#include "ravelin/block.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Replaces data with the whole file at path. On a failure it returns false with the cause in
// reason, and data may then hold only the part read before the error. An empty file succeeds and
// leaves data empty.
bool load_file(const std::string& path, std::vector<uint8_t>* data,
               std::string* reason)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    data->clear();
    uint8_t piece[1 << 16];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0)
        data->insert(data->end(), piece, piece + n);
    // The error flag belongs to the stream, so it is read before fclose ends the stream; a fread
    // result of 0 alone does not tell the end of the file from a failure.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        *reason = "read failed";
    return !failed;
}

constexpr size_t block = RAVELIN_BLOCK_SIZE;
// Each block gets a slot of this many bytes in the packed buffer, the bound for one full block.
// Block b then starts at b * room whatever the earlier blocks shrank to, and expand_pass finds it
// without an index.
constexpr size_t room = RAVELIN_COMPRESS_BOUND(RAVELIN_BLOCK_SIZE);

// One pass of compression over the whole input: the total of the blocks.
uint64_t compress_pass(int level, const std::vector<uint8_t>& input,
                       std::vector<uint8_t>* packed,
                       std::vector<int32_t>* sizes)
{
    uint64_t total = 0;
    // Rounds up: two blocks and one byte give a count of 3, and the last block has length 1. An
    // empty input gives 0, so the loop does not run.
    size_t count = (input.size() + block - 1) / block;
    for (size_t b = 0; b < count; ++b) {
        size_t length = std::min(block, input.size() - b * block);
        int32_t n = ravelin_compress(level, input.data() + b * block,
                                     static_cast<int32_t>(length),
                                     packed->data() + b * room,
                                     static_cast<int32_t>(room));
        (*sizes)[b] = n;
        // A negative result adds nothing to the total but stays in sizes, where expand_pass meets
        // it.
        total += n < 0 ? 0 : static_cast<uint64_t>(n);
    }
    return total;
}

// Expands the slots that compress_pass filled, so packed and sizes must come from a pass over this
// same input. True when each block gives back its exact length; the bytes themselves are compared
// by the caller.
bool expand_pass(const std::vector<uint8_t>& input,
                 const std::vector<uint8_t>& packed,
                 const std::vector<int32_t>& sizes,
                 std::vector<uint8_t>* output)
{
    bool ok = true;
    for (size_t b = 0; b < sizes.size(); ++b) {
        size_t length = std::min(block, input.size() - b * block);
        int32_t n = ravelin_decompress(packed.data() + b * room, sizes[b],
                                       output->data() + b * block,
                                       static_cast<int32_t>(length));
        // The call above stands outside this test, so a mismatch does not shorten the pass: the
        // remaining blocks are still expanded.
        ok = ok && n == static_cast<int32_t>(length);
    }
    return ok;
}

double seconds_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Repeats pass for at least seconds (one pass at least) and gives the
// fastest pass in seconds: the one least disturbed by the rest of the
// machine.
template <typename pass_function>
double time_passes(uint32_t seconds, pass_function pass)
{
    double start = seconds_now();
    double best = 0;
    // The clock is looked at only between passes. With seconds at 3 and passes of 1.2 s, passes
    // start at 0, 1.2 and 2.4 s and the loop ends at 3.6 s; with seconds at 0 one pass runs.
    do {
        double before = seconds_now();
        pass();
        double took = seconds_now() - before;
        // Zero stands for no time taken yet, so the first pass always sets best.
        if (best == 0 || took < best)
            best = took;
    } while (seconds_now() - start < seconds);
    // The floor keeps the caller's division by this time finite when a pass is too short for the
    // clock to measure.
    return best > 1e-9 ? best : 1e-9;
}

}  // namespace

// Prints one row for each file and level that survives the round trip. A file that cannot be read
// or a level that fails turns the exit status to failure, but the run goes on with the rest.
int run_benchmark(const ravelin_settings& settings)
{
    int status = exit_success;
    std::printf("%5s  %12s  %12s  %7s  %10s  %10s  %s\n", "Level", "Size",
                "Compressed", "Ratio", "Comp MB/s", "Dec MB/s", "File");
    for (const std::string& path : settings.files) {
        std::vector<uint8_t> input;
        std::string reason;
        if (!load_file(path, &input, &reason)) {
            report_error("%s: %s", path.c_str(), reason.c_str());
            status = exit_failure;
            continue;
        }
        size_t count = (input.size() + block - 1) / block;
        // The buffers are sized once for each file and reused by all its levels, so that the timed
        // passes allocate none of them.
        std::vector<uint8_t> packed(count * room);
        std::vector<int32_t> sizes(count);
        std::vector<uint8_t> output(input.size());
        for (int level = settings.first_level; level <= settings.last_level;
             ++level) {
            uint64_t total = compress_pass(level, input, &packed, &sizes);
            // This untimed round trip comes first, so that speeds are printed only for a level
            // that restores the input. The comparison covers length and content.
            bool ok = expand_pass(input, packed, sizes, &output) &&
                      output == input;
            if (!ok) {
                report_error("%s: level %d does not give the file back",
                             path.c_str(), level);
                status = exit_failure;
                continue;
            }
            double compress_seconds = time_passes(settings.seconds, [&] {
                compress_pass(level, input, &packed, &sizes);
            });
            double expand_seconds = time_passes(settings.seconds, [&] {
                expand_pass(input, packed, sizes, &output);
            });
            // Millions of bytes, not MiB: 50,000,000 bytes in 0.25 s print as 200.0 MB/s. Both
            // speeds count the plain size, for expanding too.
            double megabytes = static_cast<double>(input.size()) / 1e6;
            std::printf("%5d  %12zu  %12llu  %7.3f  %10.1f  %10.1f  %s\n",
                        level, input.size(),
                        static_cast<unsigned long long>(total),
                        total == 0 ? 0.0
                                   : static_cast<double>(input.size()) /
                                         static_cast<double>(total),
                        megabytes / compress_seconds,
                        megabytes / expand_seconds, path.c_str());
            // A level can take seconds, so each row is pushed out at once, even into a pipe.
            std::fflush(stdout);
        }
    }
    return status;
}
