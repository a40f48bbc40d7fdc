// Damaged archives: real archives written by ferrow, each changed in every
// header byte, in a sample of payload bytes, or cut off at every length, are
// fed to deferrow. It may refuse them, skip or abandon the file, but it must
// exit with 0 or -1 (never by a signal), print nothing but its own messages,
// write nothing outside its working directory and change no file that
// exists: neither the archive nor a file that already has the stored name.
#include "archive/archive.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char stored_name[] = "sample.bin";
const std::string sentinel_text = "already here; no archive may change me\n";

// How densely the sweep samples. Sanitizers, and even more a wrapper such
// as valgrind, make each run of deferrow far slower.
struct sampling {
    size_t header_stride;  // every n-th header byte is damaged and cut at
    size_t damage_kinds;   // how many of the damages each such byte gets
    size_t stride;         // every n-th cut elsewhere and payload sample
};

sampling choose_sampling()
{
    if (std::getenv("FERROW_TEST_WRAPPER") != nullptr)
        return {9, 1, 61};
#if defined(__SANITIZE_ADDRESS__)
    return {1, 3, 7};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return {1, 3, 7};
#endif
#endif
    return {1, 3, 1};
}

struct archive_shape {
    const char* name;
    std::vector<std::string> options;
    bytes data;
};

// Test names and failure messages show the shape by its name.
void PrintTo(const archive_shape& shape, std::ostream* os)
{
    *os << shape.name;
}

// Text that repeats every 700 bytes, so that three blocks of it make a
// small archive.
bytes repeating_text(size_t n)
{
    bytes period = text_like_bytes(700, 5);
    bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = period[i % period.size()];
    return data;
}

const archive_shape shapes[] = {
    {"stored", {}, to_bytes("twenty stored bytes.")},
    {"level1", {"-1"}, text_like_bytes(3000, 1)},
    {"level2", {"-2"}, text_like_bytes(3000, 2)},
    {"several_blocks", {}, repeating_text(2 * 65536 + 1000)},
};

// Offsets of every header byte (the signature, the chunk headers and the
// file entry payloads) and of every data payload byte.
struct archive_map {
    std::vector<size_t> header_bytes;
    std::vector<size_t> payload_bytes;
};

archive_map map_archive(const bytes& archive)
{
    archive_map map;
    for (size_t i = 0; i < signature_size; ++i)
        map.header_bytes.push_back(i);
    for (size_t at = signature_size; at + chunk_header_size <= archive.size();) {
        chunk_header header = decode_chunk_header(&archive[at]);
        size_t payload = at + chunk_header_size;
        size_t end = payload + header.payload_size;
        std::vector<size_t>& kind = header.chunk_id == chunk_id_file_entry
                                        ? map.header_bytes
                                        : map.payload_bytes;
        for (size_t i = at; i < payload; ++i)
            map.header_bytes.push_back(i);
        for (size_t i = payload; i < end && i < archive.size(); ++i)
            kind.push_back(i);
        at = end;
    }
    return map;
}

// Reads the extractor's console output token by token; every token must be
// one of its texts.
struct console_reader {
    const std::string& text;
    size_t at;

    bool take(const std::string& literal)
    {
        if (text.compare(at, literal.size(), literal) != 0)
            return false;
        at += literal.size();
        return true;
    }

    bool take_digits(bool hex, size_t count)
    {
        size_t start = at;
        while (at < text.size() && (count == 0 || at - start < count) &&
               (hex ? std::isxdigit(static_cast<unsigned char>(text[at])) &&
                          !std::islower(static_cast<unsigned char>(text[at]))
                    : std::isdigit(static_cast<unsigned char>(text[at]))))
            ++at;
        return count == 0 ? at > start : at - start == count;
    }

    bool take_patterned(const std::string& before, bool hex, size_t count,
                        const std::string& after)
    {
        size_t start = at;
        if (take(before) && take_digits(hex, count) && take(after))
            return true;
        at = start;
        return false;
    }

    bool take_marks()
    {
        size_t start = at;
        while (at < text.size() && (text[at] == '#' || text[at] == '.'))
            ++at;
        return at > start;
    }

    bool take_incomplete_file(const std::string& name)
    {
        size_t start = at;
        if (take_patterned("\nError: file " + name + " is incomplete (", false,
                           0, " ") &&
            take_patterned("of ", false, 0, " bytes).\n"))
            return true;
        at = start;
        return false;
    }

    bool take_checksum_line()
    {
        size_t start = at;
        if (take_patterned("Got ", true, 8, " ") &&
            take_patterned("Expecting ", true, 8, "\n"))
            return true;
        at = start;
        return false;
    }
};

// True when out is what deferrow may print for an archive at archive_path
// storing name, with an exit status that fits it: a damaged file entry ends
// the walk with its checksum line and -1; otherwise the walk ends with two
// line breaks, and a walk that printed no message exits 0.
bool only_extractor_messages(const std::string& out,
                             const std::string& archive_path,
                             const std::string& name, int exit_status)
{
    if (out == "Error: file " + archive_path + " is not a ferrow archive!\n")
        return exit_status == 255;
    char field[name_field_size + 1];
    format_name_field(name.c_str(), field);
    const std::string messages[] = {
        "\nError: checksum mismatch!\n",
        "\nError: checksum mismatch. Aborted.\n",
        "\nError: checksum mismatch. Skipped.\n",
        "\nError: decompression failed. Skipped.\n",
        "\nError: not enough memory. Skipped.\n",
        "\nError: writing " + name + " failed. Skipped.\n",
        "File " + name + " already exists. Skipped.\n",
        "Can't create file " + name + ". Skipped.\n"};
    const std::string progress[] = {field, "]\r", "\n"};

    console_reader reader{out, 0};
    if (!reader.take("Archive: " + archive_path))
        return false;
    bool any_message = false;
    std::string last_token;
    while (reader.at < out.size()) {
        // A damaged size can make the marks run far past the bar: millions
        // of them, taken as one token.
        if (reader.take_marks())
            continue;
        size_t start = reader.at;
        bool message =
            reader.take_checksum_line() ||
            reader.take_patterned("\nError: unknown compression method (",
                                  false, 0, ")\n") ||
            reader.take_incomplete_file(name);
        for (const std::string& text : messages)
            message = message || reader.take(text);
        bool known = message;
        for (const std::string& text : progress)
            known = known || reader.take(text);
        if (!known)
            return false;
        any_message = any_message || message;
        last_token = out.substr(start, reader.at - start);
    }
    const std::string entry_damage =
        "\nError: checksum mismatch!\n" + last_token;
    if (last_token.compare(0, 4, "Got ") == 0 &&
        out.size() >= entry_damage.size() &&
        out.compare(out.size() - entry_damage.size(), entry_damage.size(),
                    entry_damage) == 0)
        return exit_status == 255;
    bool walked = out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0;
    return walked && (any_message || exit_status == 0);
}

std::set<std::string> list_dir(const std::string& path)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

// One scratch tree for all the runs of a shape: the archive alone in in/,
// deferrow working in out/.
struct sweep {
    scratch_dir root;
    std::string archive_dir = root / "in";
    std::string archive_path = archive_dir + "/damaged.frw";
    std::string work_dir = root / "out";
    size_t runs = 0;

    sweep()
    {
        fs::create_directory(archive_dir);
        fs::create_directory(work_dir);
    }

    // Extracts archive and checks the run; every third run finds a file of
    // the stored name waiting.
    void extract(const bytes& archive, const std::string& what)
    {
        bool with_sentinel = runs++ % 3 == 0;
        std::string target = work_dir + "/" + stored_name;
        write_file(archive_path, archive);
        if (with_sentinel)
            write_file(target, sentinel_text);
        run_result result = run_program(DEFERROW_PATH, {archive_path}, work_dir);

        EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 255)
            << what << ": exit status " << result.exit_status;
        EXPECT_EQ("", result.err) << what;
        EXPECT_TRUE(only_extractor_messages(result.out, archive_path,
                                            stored_name, result.exit_status))
            << what << ": unexpected output\n" << result.out;
        EXPECT_EQ((std::set<std::string>{"in", "out"}), list_dir(root.path))
            << what;
        EXPECT_EQ(std::set<std::string>{"damaged.frw"}, list_dir(archive_dir))
            << what;
        EXPECT_EQ(archive, read_file(archive_path)) << what;
        std::set<std::string> created = list_dir(work_dir);
        EXPECT_TRUE(created.empty() ||
                    created == std::set<std::string>{stored_name})
            << what;
        if (!created.empty()) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)))
                << what;
        }
        if (with_sentinel) {
            EXPECT_EQ(to_bytes(sentinel_text), read_file(target)) << what;
        }
        fs::remove(target);
    }
};

struct damage {
    const char* name;
    uint8_t (*apply)(uint8_t);
};

const damage damages[] = {
    {"xor 0xFF", [](uint8_t b) -> uint8_t { return b ^ 0xFF; }},
    {"zero", [](uint8_t) -> uint8_t { return 0; }},
    {"plus 1", [](uint8_t b) -> uint8_t { return b + 1; }},
};

std::string describe(const char* change, size_t offset)
{
    return std::string(change) + " at offset " + std::to_string(offset);
}

class damage_sweep : public ::testing::TestWithParam<archive_shape> {};

TEST_P(damage_sweep, deferrow_survives_every_damage)
{
    const archive_shape& shape = GetParam();
    scratch_dir source;
    write_file(source / stored_name, shape.data);
    std::vector<std::string> args = shape.options;
    args.push_back(stored_name);
    args.push_back("packed.frw");
    run_result packed = run_program(FERROW_PATH, args, source.path);
    ASSERT_EQ(0, packed.exit_status) << packed.out;
    const bytes archive = read_file(source / "packed.frw");
    const archive_map map = map_archive(archive);
    ASSERT_FALSE(map.payload_bytes.empty());

    // The undamaged archive comes back whole, with a full progress bar.
    sweep runs;
    runs.runs = 1;  // no sentinel for this one
    char field[name_field_size + 1];
    format_name_field(stored_name, field);
    write_file(runs.archive_path, archive);
    run_result intact =
        run_program(DEFERROW_PATH, {runs.archive_path}, runs.work_dir);
    EXPECT_EQ(0, intact.exit_status);
    EXPECT_EQ("Archive: " + runs.archive_path + "\n\n" + field +
                  std::string(50, '.') + "]\r" + field + std::string(50, '#') +
                  "\n\n",
              intact.out);
    EXPECT_EQ(shape.data, read_file(runs.work_dir + "/" + stored_name));
    fs::remove(runs.work_dir + "/" + stored_name);

    // Every header byte, and a sample of payload bytes with the first and
    // the last among them.
    const sampling density = choose_sampling();
    std::vector<size_t> offsets;
    for (size_t i = 0; i < map.header_bytes.size(); i += density.header_stride)
        offsets.push_back(map.header_bytes[i]);
    const size_t payload_samples = 40 / density.stride + 2;
    const size_t payload_count = map.payload_bytes.size();
    for (size_t k = 0; k < payload_samples; ++k)
        offsets.push_back(
            map.payload_bytes[k * (payload_count - 1) / (payload_samples - 1)]);
    for (size_t offset : offsets)
        for (size_t kind = 0; kind < density.damage_kinds; ++kind) {
            const damage& change = damages[kind];
            bytes damaged = archive;
            damaged[offset] = change.apply(damaged[offset]);
            runs.extract(damaged, describe(change.name, offset));
            if (HasFailure())
                return;
        }
    // Every cut inside the headers; every stride-th one elsewhere.
    std::set<size_t> header_cuts;
    for (size_t i = 0; i < map.header_bytes.size(); i += density.header_stride)
        header_cuts.insert(map.header_bytes[i]);
    for (size_t length = 0; length < archive.size(); ++length) {
        if (length % density.stride != 0 && header_cuts.count(length) == 0)
            continue;
        runs.extract(bytes(archive.begin(),
                           archive.begin() + static_cast<long>(length)),
                     "cut to " + std::to_string(length) + " bytes");
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    shapes, damage_sweep, ::testing::ValuesIn(shapes),
    [](const ::testing::TestParamInfo<archive_shape>& info) {
        return std::string(info.param.name);
    });

}  // namespace
