// ravelin_bench: times the Ravelin block codec against memcpy and its peers
// on the same blocks in one run, verifies every round trip and prints one
// Markdown table.
//
//   ravelin_bench [--block-size N | --whole] [--repeat-first]
//                 [--time SECONDS] [--passes N] [--only KEY,KEY...]
//                 [--every-level] [--csv FILE]
//                 [--corpus FOLDER] [FILE or FOLDER]...
#include "bench/bench_codecs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr size_t default_block_size = 65536;  // the archive's block size
constexpr size_t largest_input = 0x7FFFFFFF;  // the codec counts in int32

struct bench_options {
    std::vector<std::string> paths;
    size_t block_size = default_block_size;  // 0: every file one block
    bool repeat_first = false;  // the first block in place of every block
    double pass_seconds = 1.0;
    int passes = 3;
    std::vector<std::string> only;  // keys; empty for every row
    std::string corpus_dir;  // --corpus: one kind of data per file there
    bool every_level = false;  // the peers' other levels as well
    std::string csv_path;      // --csv: the rows as CSV there too
};

struct block {
    size_t offset;  // in the corpus bytes
    size_t size;
    size_t slot;    // offset of its room in the compressed area
};

struct corpus {
    std::vector<uint8_t> bytes;
    std::vector<block> blocks;
    size_t files = 0;
};

struct codec_result {
    size_t compressed = 0;
    double compress_speed = 0;    // MB/s, best pass
    double decompress_speed = 0;  // MB/s, best pass
};

void print_usage()
{
    printf("usage: ravelin_bench [--block-size N | --whole] [--repeat-first]"
           "\n"
           "                     [--time SECONDS] [--passes N]"
           " [--only KEY,KEY...]\n"
           "                     [--corpus FOLDER] [FILE or FOLDER]...\n"
           "  --block-size N  cut the files into blocks of N bytes"
           " (default 65536)\n"
           "  --whole         one block per file\n"
           "  --repeat-first  the first block over and over, as many times"
           " as there are\n"
           "                  blocks: data whose branches the processor"
           " can learn\n"
           "  --time SECONDS  length of one timed pass (default 1)\n"
           "  --passes N      timed passes per row, the best counts"
           " (default 3)\n"
           "  --only KEYS     rows to run: memcpy ravelin1 ravelin2"
           " ravelin-fast\n"
           "                  ravelin-fast2 ... ravelin-fast9\n"
           "                  ravelin1-blocks ravelin2-blocks"
           " ravelin-fast-blocks lz4 snappy\n"
           "                  lzo zstd adler32 zlib-adler32\n"
           "                  ravelin3 ... ravelin9 lz4hc9 lz4hc12 zstd3"
           " zstd9 zstd19\n"
           "                  and those of --every-level: lz4-fast2 lz4-fast4"
           " ... lz4-fast32\n"
           "                  lz4hc3 ... lz4hc11 zstd-fast10 ... zstd-fast1"
           " zstd2 ... zstd18\n"
           "  --every-level   the peers' other levels too: LZ4 --fast=N,"
           " LZ4 HC 3-4, 6, 8-12,\n"
           "                  zstd --fast=N and 1 to 19\n"
           "  --csv FILE      write every row to FILE as CSV as well: codec,"
           " version, level,\n"
           "                  kind, blocks, input and output bytes, both"
           " speeds, CPU, command\n"
           "  --corpus FOLDER one table per kind of data: Canterbury and"
           " Calgary (beside\n"
           "                  %s), then every file of FOLDER (as\n"
           "                  bench/make_corpus.sh writes it), then one"
           " summary; the\n"
           "                  files or folders named as well are one"
           " more kind\n"
           "With no file, the files of %s.\n",
           BENCH_DEFAULT_CORPUS, BENCH_DEFAULT_CORPUS);
}

std::vector<std::string> split_keys(const std::string& text)
{
    std::vector<std::string> keys;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            keys.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return keys;
}

// True when text is a whole positive number (or, with fraction, a decimal).
bool parse_number(const char* text, bool fraction, double* value)
{
    char* end = nullptr;
    *value = fraction ? strtod(text, &end) : strtoull(text, &end, 10);
    return end != text && *end == '\0' && *value > 0;
}

bool parse_options(int argc, char** argv, bench_options* options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        double value = 0;
        if (arg == "-h" || arg == "--help") {
            print_usage();
            exit(0);
        } else if (arg == "--whole") {
            options->block_size = 0;
        } else if (arg == "--repeat-first") {
            options->repeat_first = true;
        } else if (arg == "--block-size" && has_value &&
                   parse_number(argv[i + 1], false, &value) &&
                   value <= largest_input) {
            options->block_size = static_cast<size_t>(value);
            ++i;
        } else if (arg == "--time" && has_value &&
                   parse_number(argv[i + 1], true, &value)) {
            options->pass_seconds = value;
            ++i;
        } else if (arg == "--passes" && has_value &&
                   parse_number(argv[i + 1], false, &value) && value < 1000) {
            options->passes = static_cast<int>(value);
            ++i;
        } else if (arg == "--only" && has_value) {
            options->only = split_keys(argv[++i]);
        } else if (arg == "--corpus" && has_value) {
            options->corpus_dir = argv[++i];
        } else if (arg == "--every-level") {
            options->every_level = true;
        } else if (arg == "--csv" && has_value) {
            options->csv_path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            printf("error: bad option or value: %s\n", arg.c_str());
            print_usage();
            return false;
        } else {
            options->paths.push_back(arg);
        }
    }
    if (options->paths.empty() && options->corpus_dir.empty())
        options->paths.push_back(BENCH_DEFAULT_CORPUS);
    return true;
}

// The regular files of path: itself, or those below it in name order.
bool collect_files(const std::string& path, std::vector<std::string>* files)
{
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        files->push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) {
        printf("error: no such file or folder: %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(path, error))
        if (entry.is_regular_file())
            found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

bool append_file(const std::string& path, std::vector<uint8_t>* bytes,
                 size_t* size)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        printf("error: could not open %s\n", path.c_str());
        return false;
    }
    size_t start = bytes->size();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    bool failed = ferror(file) != 0;
    fclose(file);
    *size = bytes->size() - start;
    if (failed)
        printf("error: could not read %s\n", path.c_str());
    return !failed;
}

// Loads the files back to back and cuts each into blocks of block_size
// bytes (the last one shorter), or one block per file for 0.
bool load_corpus(const std::vector<std::string>& files, size_t block_size,
                 corpus* data)
{
    for (const std::string& path : files) {
        size_t start = data->bytes.size();
        size_t size = 0;
        if (!append_file(path, &data->bytes, &size))
            return false;
        if (size > largest_input) {
            printf("error: %s is 2 GiB or more\n", path.c_str());
            return false;
        }
        size_t step = block_size == 0 ? size : block_size;
        for (size_t at = 0; at < size; at += step)
            data->blocks.push_back(
                {start + at, std::min(step, size - at), 0});
        ++data->files;
    }
    if (data->blocks.empty()) {
        printf("error: no data to measure\n");
        return false;
    }
    return true;
}

// Replaces the corpus by copies of its first block, one for every block it
// had: the same amount of work on data that repeats block by block, so that
// a branch predictor can learn it. Set against the normal run, it shows how
// much of a codec's time goes to mispredicted branches.
void repeat_first_block(corpus* data)
{
    const block first = data->blocks[0];
    const std::vector<uint8_t> one(data->bytes.begin() + first.offset,
                                   data->bytes.begin() + first.offset +
                                       first.size);
    const size_t count = data->blocks.size();
    data->bytes.clear();
    data->blocks.clear();
    for (size_t i = 0; i < count; ++i) {
        data->blocks.push_back({data->bytes.size(), one.size(), 0});
        data->bytes.insert(data->bytes.end(), one.begin(), one.end());
    }
}

bool is_selected(const bench_options& options, const std::string& key)
{
    return options.only.empty() ||
           std::find(options.only.begin(), options.only.end(), key) !=
               options.only.end();
}

// Gives every block room for the largest bound among the rows, rounded to
// 64 bytes; returns the size of the whole compressed area.
size_t assign_slots(const std::vector<bench_codec>& codecs, corpus* data)
{
    size_t at = 0;
    for (block& b : data->blocks) {
        size_t room = b.size;
        for (const bench_codec& codec : codecs)
            room = std::max(room, codec.bound(b.size));
        b.slot = at;
        at += (room + 63) / 64 * 64;
    }
    return at;
}

size_t slot_room(const corpus& data, size_t index, size_t area_size)
{
    size_t next = index + 1 < data.blocks.size() ? data.blocks[index + 1].slot
                                                 : area_size;
    return next - data.blocks[index].slot;
}

// The arguments of the multi-block calls, in the library's types, made
// once for the data so that no timed pass builds them.
struct batch_arguments {
    std::vector<const void*> inputs;      // the blocks of the data
    std::vector<int32_t> lengths;
    std::vector<void*> slots;             // their rooms in the compressed area
    std::vector<const void*> packed;      // the same rooms, as inputs
    std::vector<uint32_t> packed_lengths; // compressed sizes
    std::vector<void*> outputs;           // the blocks' places in out
    std::vector<uint32_t> capacities;
    std::vector<int32_t> results;
};

struct bench_buffers {
    std::vector<uint8_t> area;   // compressed blocks, one slot each
    std::vector<size_t> sizes;   // compressed size of every block
    std::vector<uint8_t> out;    // decompressed blocks
    batch_arguments batch;
};

void prepare_batch(const corpus& data, bench_buffers* buffers)
{
    batch_arguments& b = buffers->batch;
    const size_t count = data.blocks.size();
    b = batch_arguments();
    b.packed_lengths.resize(count);
    b.results.resize(count);
    for (const block& k : data.blocks) {
        b.inputs.push_back(data.bytes.data() + k.offset);
        b.lengths.push_back(static_cast<int32_t>(k.size));
        b.slots.push_back(buffers->area.data() + k.slot);
        b.packed.push_back(buffers->area.data() + k.slot);
        b.outputs.push_back(buffers->out.data() + k.offset);
        b.capacities.push_back(static_cast<uint32_t>(k.size));
    }
}

// Every block in one multi-block call; false when a call failed.
bool compress_batch(const bench_codec& codec, batch_arguments* b,
                    std::vector<size_t>* sizes)
{
    const size_t count = b->inputs.size();
    codec.compress_all(count, b->inputs.data(), b->lengths.data(),
                       b->slots.data(), b->results.data());
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        (*sizes)[i] = static_cast<size_t>(b->results[i]);
        ok &= b->results[i] > 0;
    }
    return ok;
}

bool decompress_batch(const bench_codec& codec, batch_arguments* b,
                      const std::vector<size_t>& sizes)
{
    const size_t count = b->inputs.size();
    for (size_t i = 0; i < count; ++i)
        b->packed_lengths[i] = static_cast<uint32_t>(sizes[i]);
    codec.decompress_all(count, b->packed.data(), b->packed_lengths.data(),
                         b->outputs.data(), b->capacities.data(),
                         b->results.data());
    bool ok = true;
    for (size_t i = 0; i < count; ++i)
        ok &= b->results[i] == static_cast<int32_t>(b->capacities[i]);
    return ok;
}

// Compresses every block into its slot; false when a call failed.
bool compress_blocks(const bench_codec& codec, const corpus& data,
                     std::vector<uint8_t>* area, std::vector<size_t>* sizes)
{
    bool ok = true;
    for (size_t i = 0; i < data.blocks.size(); ++i) {
        const block& b = data.blocks[i];
        (*sizes)[i] = codec.compress(data.bytes.data() + b.offset, b.size,
                                     area->data() + b.slot,
                                     slot_room(data, i, area->size()));
        ok &= (*sizes)[i] != 0;
    }
    return ok;
}

// Expands every block into out, each in exactly its own size; false when a
// block did not come back at its size.
bool decompress_blocks(const bench_codec& codec, const corpus& data,
                       const std::vector<uint8_t>& area,
                       const std::vector<size_t>& sizes,
                       std::vector<uint8_t>* out)
{
    bool ok = true;
    for (size_t i = 0; i < data.blocks.size(); ++i) {
        const block& b = data.blocks[i];
        size_t got = codec.decompress(area.data() + b.slot, sizes[i],
                                      out->data() + b.offset, b.size);
        ok &= got == b.size;
    }
    return ok;
}

// True when every call succeeded and every block came back byte for byte;
// otherwise says which block failed first.
bool check_round_trip(const bench_codec& codec, const corpus& data,
                      const std::vector<uint8_t>& out, bool calls_ok)
{
    size_t bad = 0;
    while (bad < data.blocks.size() &&
           memcmp(data.bytes.data() + data.blocks[bad].offset,
                  out.data() + data.blocks[bad].offset,
                  data.blocks[bad].size) == 0)
        ++bad;
    if (calls_ok && bad == data.blocks.size())
        return true;
    printf("error: %s: round trip failed", codec.label.c_str());
    if (bad < data.blocks.size())
        printf(" at block %zu (corpus offset %zu, %zu bytes)", bad,
               data.blocks[bad].offset, data.blocks[bad].size);
    printf("\n");
    return false;
}

// Runs sweep (one pass over all the data) again and again for at least
// seconds; the speed in MB/s of the bytes that one sweep handles.
double time_sweeps(const std::function<void()>& sweep, size_t bytes,
                   double seconds)
{
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    double elapsed = 0;
    size_t sweeps = 0;
    do {
        sweep();
        ++sweeps;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(sweeps) * static_cast<double>(bytes) /
           elapsed / 1e6;
}

size_t total_size(const std::vector<size_t>& sizes)
{
    size_t total = 0;
    for (size_t size : sizes)
        total += size;
    return total;
}

// One timed compression pass and one timed decompression pass of codec;
// false, with a message, when a round trip failed.
bool measure_codec(const bench_codec& codec, const corpus& data,
                   double seconds, bench_buffers* buffers,
                   codec_result* result)
{
    bool compressed = true;
    bool expanded = true;
    const bool batch = codec.compress_all != nullptr;
    double speed = time_sweeps(
        [&] {
            compressed &= batch ? compress_batch(codec, &buffers->batch,
                                                 &buffers->sizes)
                                : compress_blocks(codec, data, &buffers->area,
                                                  &buffers->sizes);
        },
        data.bytes.size(), seconds);
    result->compress_speed = std::max(result->compress_speed, speed);
    result->compressed = total_size(buffers->sizes);
    std::fill(buffers->out.begin(), buffers->out.end(), 0);
    speed = time_sweeps(
        [&] {
            expanded &= batch ? decompress_batch(codec, &buffers->batch,
                                                 buffers->sizes)
                              : decompress_blocks(codec, data, buffers->area,
                                                  buffers->sizes,
                                                  &buffers->out);
        },
        data.bytes.size(), seconds);
    result->decompress_speed = std::max(result->decompress_speed, speed);
    return check_round_trip(codec, data, buffers->out,
                            compressed && expanded);
}

double measure_checksum(const bench_checksum& checksum, const corpus& data,
                        double seconds)
{
    volatile uint32_t sink = 0;  // keeps the sums from being optimised away
    return time_sweeps(
        [&] {
            uint32_t mix = 0;
            for (const block& b : data.blocks)
                mix ^= checksum.checksum(data.bytes.data() + b.offset,
                                         b.size);
            sink = sink ^ mix;
        },
        data.bytes.size(), seconds);
}

std::string format_speed(double speed)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f", speed);
    return text;
}

std::string format_ratio(double value, double yardstick)
{
    if (yardstick <= 0)
        return "n/a";
    char text[32];
    snprintf(text, sizeof text, "%.2f", value / yardstick);
    return text;
}

void print_header(const bench_options& options, const std::string& where,
                  const corpus& data)
{
    std::string cut = options.block_size == 0
                          ? std::string("whole files")
                          : "of " + std::to_string(options.block_size) +
                                " bytes";
    printf("%zu files, %zu bytes, %zu blocks (%s) from %s\n", data.files,
           data.bytes.size(), data.blocks.size(), cut.c_str(), where.c_str());
    if (options.repeat_first)
        printf("every block is a copy of the first one\n");
    printf("best of %d passes of %.1f s; MB/s = 1,000,000 bytes per second "
           "of uncompressed data; ratio = input / compressed\n\n",
           options.passes, options.pass_seconds);
}

void print_table(const std::vector<bench_codec>& codecs,
                 const std::vector<codec_result>& results,
                 const std::vector<bench_checksum>& checksums,
                 const std::vector<double>& checksum_speeds,
                 size_t input_size)
{
    const codec_result* lz4 = nullptr;
    for (size_t i = 0; i < codecs.size(); ++i)
        if (codecs[i].key == "lz4")
            lz4 = &results[i];
    printf("| codec | compressed | ratio | compress MB/s | decompress MB/s "
           "| compress vs LZ4 | decompress vs LZ4 |\n");
    printf("|:---|---:|---:|---:|---:|---:|---:|\n");
    for (size_t i = 0; i < codecs.size(); ++i) {
        const codec_result& r = results[i];
        printf("| %s | %zu | %.3f | %s | %s | %s | %s |\n",
               codecs[i].label.c_str(), r.compressed,
               static_cast<double>(input_size) /
                   static_cast<double>(r.compressed),
               format_speed(r.compress_speed).c_str(),
               format_speed(r.decompress_speed).c_str(),
               format_ratio(r.compress_speed, lz4 ? lz4->compress_speed : 0)
                   .c_str(),
               format_ratio(r.decompress_speed,
                            lz4 ? lz4->decompress_speed : 0)
                   .c_str());
    }
    // A checksum row gives its speed and its ratio to zlib's adler32.
    double zlib_speed = 0;
    for (size_t i = 0; i < checksums.size(); ++i)
        if (checksums[i].key == "zlib-adler32")
            zlib_speed = checksum_speeds[i];
    for (size_t i = 0; i < checksums.size(); ++i)
        printf("| %s | | | %s | | %s%s | |\n", checksums[i].label.c_str(),
               format_speed(checksum_speeds[i]).c_str(),
               format_ratio(checksum_speeds[i], zlib_speed).c_str(),
               zlib_speed > 0 ? " x zlib adler32" : "");
}

// The decompressors' lead over the faster of Snappy and LZO1X-1, which the
// table leaves to be worked out.
void print_lead_over_byte_codecs(const std::vector<bench_codec>& codecs,
                                 const std::vector<codec_result>& results)
{
    double fastest = 0;
    for (size_t i = 0; i < codecs.size(); ++i)
        if (codecs[i].key == "snappy" || codecs[i].key == "lzo")
            fastest = std::max(fastest, results[i].decompress_speed);
    if (fastest <= 0)
        return;
    printf("\ndecompression vs the faster of Snappy and LZO1X-1 (%.1f MB/s)",
           fastest);
    const char* separator = ": ";
    for (size_t i = 0; i < codecs.size(); ++i) {
        if (codecs[i].key != "ravelin1" && codecs[i].key != "ravelin2")
            continue;
        printf("%s%s %sx", separator, codecs[i].label.c_str(),
               format_ratio(results[i].decompress_speed, fastest).c_str());
        separator = ", ";
    }
    printf("\n");
}

// Decompression of the stronger levels' blocks against level 2's, which
// the table leaves to be worked out.
void print_decompression_vs_level2(const std::vector<bench_codec>& codecs,
                                   const std::vector<codec_result>& results)
{
    double level2 = 0;
    for (size_t i = 0; i < codecs.size(); ++i)
        if (codecs[i].key == "ravelin2")
            level2 = results[i].decompress_speed;
    if (level2 <= 0)
        return;
    const char* separator = "\ndecompression vs level-2 blocks: ";
    for (size_t i = 0; i < codecs.size(); ++i) {
        const std::string& key = codecs[i].key;
        if (key.size() != 8 || key.compare(0, 7, "ravelin") != 0 ||
            key[7] < '3' || key[7] > '9')
            continue;
        printf("%slevel %c %sx", separator, key[7],
               format_ratio(results[i].decompress_speed, level2).c_str());
        separator = ", ";
    }
    if (separator[0] == ',')
        printf("\n");
}

// The CSV copy of the tables, one line a row and kind of data, for
// bench/draw_charts.py and the like.
struct csv_output {
    FILE* file = nullptr;  // none without --csv
    std::string cpu;       // the processor, as /proc/cpuinfo names it
    std::string command;   // this run's command line
};

// A CSV field: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break.
std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// "AMD EPYC, family 26 model 2": the model name with the family and model
// numbers, which tell the core's generation where the name does not.
std::string cpu_name()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line, name, family, model;
    while (std::getline(info, line) && (name.empty() || family.empty() ||
                                        model.empty())) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string field = line.substr(0, colon);
        field.erase(field.find_last_not_of(" \t") + 1);
        const size_t start = line.find_first_not_of(' ', colon + 1);
        const std::string value =
            start == std::string::npos ? "" : line.substr(start);
        if (field == "model name" && name.empty())
            name = value;
        else if (field == "cpu family" && family.empty())
            family = value;
        else if (field == "model" && model.empty())
            model = value;
    }
    if (name.empty())
        return "unknown";
    if (!family.empty() && !model.empty())
        name += ", family " + family + " model " + model;
    return name;
}

// "taskset -c 6 " when the run may use fewer processors than are online,
// so that the command in the CSV says where it ran.
std::string pinning_prefix()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
    if (CPU_COUNT(&set) < sysconf(_SC_NPROCESSORS_ONLN))
        return "taskset -c " + list + " ";
#endif
    return "";
}

// The command line as a shell would take it back.
std::string command_line(int argc, char** argv)
{
    std::string line = pinning_prefix();
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool plain =
            !arg.empty() &&
            arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP"
                                  "QRSTUVWXYZ0123456789-_./=,+:@%") ==
                std::string::npos;
        line += (i > 0 ? " " : "") + (plain ? arg : "'" + arg + "'");
    }
    return line;
}

// Opens --csv's file and writes the header line; false, with a message,
// when it cannot be written.
bool open_csv(const bench_options& options, int argc, char** argv,
              csv_output* csv)
{
    if (options.csv_path.empty())
        return true;
    csv->file = fopen(options.csv_path.c_str(), "w");
    if (csv->file == nullptr) {
        printf("error: could not write %s\n", options.csv_path.c_str());
        return false;
    }
    csv->cpu = cpu_name();
    csv->command = command_line(argc, argv);
    fprintf(csv->file, "codec,version,level,kind,blocks,input_bytes,"
                       "output_bytes,compress_mb_s,decompress_mb_s,cpu,"
                       "command\n");
    return true;
}

// False, with a message, when the file could not be written in full.
bool close_csv(const bench_options& options, csv_output* csv)
{
    if (csv->file == nullptr)
        return true;
    const bool ok = ferror(csv->file) == 0 && fclose(csv->file) == 0;
    csv->file = nullptr;
    if (!ok)
        printf("error: could not write %s\n", options.csv_path.c_str());
    return ok;
}

// The codec rows of one table (the checksums have no output size).
void write_csv_rows(const bench_options& options, const std::string& kind,
                    const std::vector<bench_codec>& codecs,
                    const std::vector<codec_result>& results,
                    size_t input_size, csv_output* csv)
{
    if (csv->file == nullptr)
        return;
    std::string blocks = options.block_size == 0
                             ? std::string("whole")
                             : std::to_string(options.block_size);
    if (options.repeat_first)
        blocks += " first repeated";
    for (size_t i = 0; i < codecs.size(); ++i) {
        const bench_codec& c = codecs[i];
        const std::string name = c.codec.empty() ? c.label : c.codec;
        fprintf(csv->file, "%s,%s,%s,%s,%s,%zu,%zu,%s,%s,%s,%s\n",
                csv_field(name).c_str(), csv_field(c.version).c_str(),
                csv_field(c.level).c_str(), csv_field(kind).c_str(),
                csv_field(blocks).c_str(), input_size,
                results[i].compressed,
                format_speed(results[i].compress_speed).c_str(),
                format_speed(results[i].decompress_speed).c_str(),
                csv_field(csv->cpu).c_str(), csv_field(csv->command).c_str());
    }
    fflush(csv->file);
}

// Checks every selected codec once, before any timing, so that a broken
// round trip names its block and stops the run.
bool verify_codecs(const std::vector<bench_codec>& codecs, const corpus& data,
                   bench_buffers* buffers)
{
    for (const bench_codec& codec : codecs) {
        std::fill(buffers->out.begin(), buffers->out.end(), 0);
        bool ok = compress_blocks(codec, data, &buffers->area,
                                  &buffers->sizes);
        ok &= decompress_blocks(codec, data, buffers->area, buffers->sizes,
                                &buffers->out);
        if (!check_round_trip(codec, data, buffers->out, ok))
            return false;
        if (codec.compress_all == nullptr)
            continue;
        // The multi-block calls give the same blocks and the same bytes.
        const std::vector<size_t> one_by_one = buffers->sizes;
        const std::vector<uint8_t> blocks = buffers->area;
        std::fill(buffers->out.begin(), buffers->out.end(), 0);
        ok = compress_batch(codec, &buffers->batch, &buffers->sizes);
        ok &= buffers->sizes == one_by_one && buffers->area == blocks;
        ok &= decompress_batch(codec, &buffers->batch, buffers->sizes);
        if (!check_round_trip(codec, data, buffers->out, ok))
            return false;
    }
    return true;
}

// The selected rows and checksums, in table order.
struct bench_rows {
    std::vector<bench_codec> codecs;
    std::vector<bench_checksum> checksums;
};

bench_rows selected_rows(const bench_options& options)
{
    bench_rows rows;
    // A key named with --only is found among every level.
    const bool every_level = options.every_level || !options.only.empty();
    for (const bench_codec& codec : bench_codecs(every_level))
        if (is_selected(options, codec.key))
            rows.codecs.push_back(codec);
    for (const bench_checksum& checksum : bench_checksums())
        if (is_selected(options, checksum.key))
            rows.checksums.push_back(checksum);
    return rows;
}

// Loads paths (files or folders) as the options cut them.
bool load_paths(const bench_options& options,
                const std::vector<std::string>& paths, corpus* data)
{
    std::vector<std::string> files;
    for (const std::string& path : paths)
        if (!collect_files(path, &files))
            return false;
    if (!load_corpus(files, options.block_size, data))
        return false;
    if (options.repeat_first)
        repeat_first_block(data);
    return true;
}

// Verifies and times every row on data and prints its table; the codecs'
// results in *results. False when a round trip failed.
bool measure_data(const bench_options& options, const bench_rows& rows,
                  const std::string& where, corpus* data,
                  std::vector<codec_result>* results)
{
    bench_buffers buffers;
    buffers.area.resize(assign_slots(rows.codecs, data));
    buffers.sizes.resize(data->blocks.size());
    buffers.out.resize(data->bytes.size());
    prepare_batch(*data, &buffers);
    print_header(options, where, *data);
    if (!verify_codecs(rows.codecs, *data, &buffers))
        return false;

    // Rounds go over every row in turn, so that a change in the machine's
    // load touches all rows alike.
    results->assign(rows.codecs.size(), codec_result());
    std::vector<double> checksum_speeds(rows.checksums.size());
    for (int pass = 0; pass < options.passes; ++pass) {
        for (size_t i = 0; i < rows.codecs.size(); ++i)
            if (!measure_codec(rows.codecs[i], *data, options.pass_seconds,
                               &buffers, &(*results)[i]))
                return false;
        for (size_t i = 0; i < rows.checksums.size(); ++i)
            checksum_speeds[i] =
                std::max(checksum_speeds[i],
                         measure_checksum(rows.checksums[i], *data,
                                          options.pass_seconds));
    }
    print_table(rows.codecs, *results, rows.checksums, checksum_speeds,
                data->bytes.size());
    print_lead_over_byte_codecs(rows.codecs, *results);
    print_decompression_vs_level2(rows.codecs, *results);
    return true;
}

void print_missing_peers()
{
    for (const std::string& note : missing_peer_notes())
        printf("\nnote: %s", note.c_str());
    printf("\n");
}

// One kind of data in --corpus mode: its name and its files or folders.
struct data_kind {
    std::string name;
    std::vector<std::string> paths;
};

// Canterbury and Calgary where they are, every file of folder as a kind of
// its own in name order, and the paths named on the command line.
std::vector<data_kind> corpus_kinds(const bench_options& options)
{
    std::vector<data_kind> kinds;
    const fs::path shared = fs::path(BENCH_DEFAULT_CORPUS).parent_path();
    std::error_code error;
    for (const char* name : {"canterbury", "calgary"})
        if (fs::is_directory(shared / name, error))
            kinds.push_back({name, {(shared / name).string()}});
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(options.corpus_dir, error))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        kinds.push_back({fs::path(file).filename().string(), {file}});
    if (!options.paths.empty())
        kinds.push_back({"named", options.paths});
    return kinds;
}

// Per kind, every Ravelin row and LZ4's accelerations against LZ4 in the
// same run: the compressed size and both speeds as ratios.
void print_summary(const std::vector<data_kind>& kinds,
                   const std::vector<bench_codec>& codecs,
                   const std::vector<std::vector<codec_result>>& results)
{
    size_t lz4 = codecs.size();
    for (size_t i = 0; i < codecs.size(); ++i)
        if (codecs[i].key == "lz4")
            lz4 = i;
    if (lz4 == codecs.size())
        return;
    printf("\n## Against LZ4, per kind\n\n");
    printf("| kind | row | size vs LZ4 | compress vs LZ4 "
           "| decompress vs LZ4 |\n|:---|:---|---:|---:|---:|\n");
    for (size_t k = 0; k < kinds.size(); ++k) {
        const codec_result& peer = results[k][lz4];
        for (size_t i = 0; i < codecs.size(); ++i) {
            if (codecs[i].key.compare(0, 7, "ravelin") != 0 &&
                codecs[i].key.compare(0, 8, "lz4-fast") != 0)
                continue;
            const codec_result& r = results[k][i];
            printf("| %s | %s | %s | %s | %s |\n", kinds[k].name.c_str(),
                   codecs[i].label.c_str(),
                   format_ratio(double(r.compressed),
                                double(peer.compressed))
                       .c_str(),
                   format_ratio(r.compress_speed, peer.compress_speed)
                       .c_str(),
                   format_ratio(r.decompress_speed, peer.decompress_speed)
                       .c_str());
        }
    }
}

int run_corpus(const bench_options& options, csv_output* csv)
{
    const std::vector<data_kind> kinds = corpus_kinds(options);
    if (kinds.empty()) {
        printf("error: no data in %s\n", options.corpus_dir.c_str());
        return 1;
    }
    const bench_rows rows = selected_rows(options);
    std::vector<std::vector<codec_result>> results(kinds.size());
    for (size_t k = 0; k < kinds.size(); ++k) {
        printf("## %s\n\n", kinds[k].name.c_str());
        corpus data;
        if (!load_paths(options, kinds[k].paths, &data))
            return 1;
        std::string where;
        for (const std::string& path : kinds[k].paths)
            where += (where.empty() ? "" : " ") + path;
        if (!measure_data(options, rows, where, &data, &results[k]))
            return 1;
        write_csv_rows(options, kinds[k].name, rows.codecs, results[k],
                       data.bytes.size(), csv);
        printf("\n");
    }
    print_summary(kinds, rows.codecs, results);
    print_missing_peers();
    return 0;
}

int run_bench(const bench_options& options, csv_output* csv)
{
    corpus data;
    if (!load_paths(options, options.paths, &data))
        return 1;
    std::string where;
    for (const std::string& path : options.paths)
        where += (where.empty() ? "" : " ") + path;
    std::vector<codec_result> results;
    const bench_rows rows = selected_rows(options);
    if (!measure_data(options, rows, where, &data, &results))
        return 1;
    write_csv_rows(options, where, rows.codecs, results, data.bytes.size(),
                   csv);
    print_missing_peers();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bench_options options;
    if (!parse_options(argc, argv, &options))
        return 2;
    csv_output csv;
    if (!open_csv(options, argc, argv, &csv))
        return 1;
    if (!start_bench_codecs()) {
        close_csv(options, &csv);
        return 1;
    }
    int status = options.corpus_dir.empty() ? run_bench(options, &csv)
                                            : run_corpus(options, &csv);
    stop_bench_codecs();
    if (!close_csv(options, &csv) && status == 0)
        status = 1;
    return status;
}
