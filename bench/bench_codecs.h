// The rows of the benchmark: memcpy, the Ravelin codec at both levels and
// the peers found when the build was configured, behind one plain shape.
#ifndef RAVELIN_BENCH_CODECS_H
#define RAVELIN_BENCH_CODECS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct bench_codec {
    std::string key;    // for --only: memcpy, ravelin1, ravelin2, lz4, ...
    std::string label;  // the table's first column
    // Output room that compress needs for n input bytes.
    size_t (*bound)(size_t n);
    // Compresses n bytes into out (room bytes); the size, 0 on failure.
    size_t (*compress)(const uint8_t* in, size_t n, uint8_t* out,
                       size_t room);
    // Expands n bytes into out (room bytes); the size, 0 on failure.
    size_t (*decompress)(const uint8_t* in, size_t n, uint8_t* out,
                         size_t room);
    // Rows of the multi-block calls set these, with the library's own
    // argument types: every block of the data in one call, in place of the
    // two above (which still check the round trip block by block).
    void (*compress_all)(size_t count, const void* const* inputs,
                         const int32_t* lengths, void* const* outputs,
                         int32_t* results) = nullptr;
    void (*decompress_all)(size_t count, const void* const* inputs,
                           const uint32_t* lengths, void* const* outputs,
                           const uint32_t* capacities,
                           int32_t* results) = nullptr;
    // For the CSV rows: the codec's name without its version ("Ravelin",
    // "LZ4 HC", "zstd"; a multi-block row ends in ", blocks"), its library
    // version and the level as its own program writes it ("3",
    // "--fast=4"). Left empty, the label stands for all three.
    std::string codec = {};
    std::string version = {};
    std::string level = {};
};

struct bench_checksum {
    std::string key;
    std::string label;
    uint32_t (*checksum)(const uint8_t* in, size_t n);  // started from 1
};

// Sets up the peers' working state (no allocation happens in a timed loop
// afterwards); false, with a message, when a peer cannot start.
bool start_bench_codecs();
void stop_bench_codecs();

// In table order; LZ4's key is "lz4", the yardstick of the ratio columns.
// every_level adds the peers' other levels: LZ4 --fast=N, LZ4 HC 3, 4, 6
// and 8 to 12, zstd --fast=N and every level from 1 to 19.
std::vector<bench_codec> bench_codecs(bool every_level);
std::vector<bench_checksum> bench_checksums();

// One line for every peer left out of this build.
std::vector<std::string> missing_peer_notes();

#endif  // RAVELIN_BENCH_CODECS_H
