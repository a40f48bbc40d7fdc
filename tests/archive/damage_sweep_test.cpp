// Damaged archives: real archives written by ferrow (one of them two
// archives joined), each changed in every header byte, in a sample of
// payload bytes, cut off at every length, or with a whole chunk repeated,
// left out or swapped with another, are fed to deferrow. Exit status 0
// must mean that every file the archive stored came out byte for byte as
// it was packed; otherwise deferrow exits with -1 (never by a signal),
// after a message of its own. Either way it prints nothing but its own
// messages, writes nothing outside its working directory and changes no
// file that exists: neither the archive nor a file that already has a
// stored name.
//
// The one damage that the format cannot show: data chunks put in another
// order within a file, or two of the same uncompressed size swapped
// between files. Each passes its checksum and fits where the other stood
// (a block may hold 1 to 65536 bytes anywhere in a file), so the files
// come out with the blocks exchanged; such swaps are held only to the
// rules that hold for any archive. Archives cut by another writer, with
// short blocks in the middle of a file, are swept as well.
#include "lib/archive/chunks.h"
#include "programs/common/progress.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

namespace fs = std::filesystem;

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

// One file packed into an archive of its own: by ferrow, or, when blocks
// are given, cut into blocks of those sizes as another writer may.
struct packed_file {
    std::string name;
    std::vector<std::string> options;
    bytes data;
    std::vector<uint32_t> blocks = {};
};

struct archive_shape {
    const char* name;
    std::vector<packed_file> files;  // their archives joined in this order
};

// Test names and failure messages show the shape by its name.
void PrintTo(const archive_shape& shape, std::ostream* os)
{
    *os << shape.name;
}

// Text that repeats every 700 bytes, so that a few blocks of it make a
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
    {"stored", {{"sample.bin", {}, to_bytes("twenty stored bytes.")}}},
    {"level1", {{"sample.bin", {"-1"}, text_like_bytes(3000, 1)}}},
    {"level2", {{"sample.bin", {"-2"}, text_like_bytes(3000, 2)}}},
    {"several_blocks", {{"sample.bin", {}, repeating_text(2 * 65536 + 1000)}}},
    // Two files of different sizes, so that no swap of their entries or
    // of their last blocks fits.
    {"joined",
     {{"first.txt", {"-2"}, text_like_bytes(2000, 7)},
      {"second.bin", {"-1"}, repeating_text(65536 + 900)}}},
    // Short blocks in the middle of a file, a stored one among them, and a
    // ferrow archive joined to one of them.
    {"short_middle_blocks",
     {{"sample.bin", {}, repeating_text(100000), {30000, 5, 65536, 4459}}}},
    {"joined_short_blocks",
     {{"first.txt", {"-1"}, text_like_bytes(1500, 3)},
      {"second.bin", {}, text_like_bytes(3000, 4), {1000, 20, 1980}}}},
};

// The pieces of an archive as the walk meets them: an archive signature
// (at the start, and where a joined archive begins) or a whole chunk.
struct archive_unit {
    size_t offset;
    size_t size;
    bool is_signature;
    chunk_header header;  // of a chunk
};

std::vector<archive_unit> split_archive(const bytes& archive)
{
    std::vector<archive_unit> units;
    for (size_t at = 0; at < archive.size();) {
        if (archive.size() - at >= signature_size &&
            std::equal(archive_signature, archive_signature + signature_size,
                       archive.begin() + static_cast<long>(at))) {
            units.push_back({at, signature_size, true, {}});
            at += signature_size;
            continue;
        }
        chunk_header header = decode_chunk_header(&archive[at]);
        size_t size = chunk_header_size + header.payload_size;
        units.push_back({at, size, false, header});
        at += size;
    }
    return units;
}

// Offsets of every header byte (the signatures, the chunk headers and the
// file entry payloads) and of every data payload byte.
struct archive_map {
    std::vector<size_t> header_bytes;
    std::vector<size_t> payload_bytes;
};

archive_map map_archive(const std::vector<archive_unit>& units)
{
    archive_map map;
    for (const archive_unit& unit : units) {
        size_t header_end = unit.is_signature ||
                                    unit.header.chunk_id == chunk_id_file_entry
                                ? unit.offset + unit.size
                                : unit.offset + chunk_header_size;
        for (size_t i = unit.offset; i < unit.offset + unit.size; ++i)
            (i < header_end ? map.header_bytes : map.payload_bytes).push_back(i);
    }
    return map;
}

bytes bytes_of(const bytes& archive, const archive_unit& unit)
{
    auto start = archive.begin() + static_cast<long>(unit.offset);
    return bytes(start, start + static_cast<long>(unit.size));
}

// The archive rebuilt from units in the order given by indexes.
bytes assembled(const bytes& archive, const std::vector<archive_unit>& units,
                const std::vector<size_t>& indexes)
{
    bytes out;
    for (size_t i : indexes) {
        bytes piece = bytes_of(archive, units[i]);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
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

    // The full stops of a bar, or the marks drawn over them: never more
    // than the bar's 50.
    bool take_marks()
    {
        size_t start = at;
        while (at < text.size() && at - start < 50 && text[at] == '#')
            ++at;
        if (at == start)
            while (at < text.size() && at - start < 50 && text[at] == '.')
                ++at;
        return at > start && (at == text.size() || text[at] != text[at - 1]);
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

    // A message that names one of the stored files.
    bool take_file_message(const std::string& name)
    {
        const std::string messages[] = {
            "\nError: writing " + name + " failed. Skipped.\n",
            "File " + name + " already exists. Skipped.\n",
            "Can't create file " + name + ". Skipped.\n"};
        for (const std::string& message : messages)
            if (take(message))
                return true;
        return take_incomplete_file(name) ||
               take_patterned("\nError: file " + name +
                                  " is longer than its entry (more than ",
                              false, 0, " bytes).\n");
    }
};

// True when out is what deferrow may print for an archive at archive_path
// storing names, with an exit status that fits it: a damaged file entry
// ends the walk with its message and -1; otherwise the walk ends with two
// line breaks, and the status is -1 exactly when a message was printed.
bool only_extractor_messages(const std::string& out,
                             const std::string& archive_path,
                             const std::vector<std::string>& names,
                             int exit_status)
{
    if (out == "Error: file " + archive_path + " is not a ferrow archive!\n")
        return exit_status == 255;
    const std::string messages[] = {
        "\nError: checksum mismatch!\n",
        "\nError: damaged file entry!\n",
        "\nError: checksum mismatch. Aborted.\n",
        "\nError: checksum mismatch. Skipped.\n",
        "\nError: decompression failed. Skipped.\n",
        "\nError: not enough memory. Skipped.\n",
        "\nError: the archive is cut off.\n",
        "\nError: the archive holds no file entry.\n",
        "\nError: 1 data chunk belongs to no file entry.\n"};
    std::vector<std::string> progress = {"]\r", "\n"};
    for (const std::string& name : names) {
        char field[name_field_size + 1];
        format_name_field(name.c_str(), field);
        progress.push_back(field);
    }

    console_reader reader{out, 0};
    if (!reader.take("Archive: " + archive_path))
        return false;
    bool any_message = false;
    std::string last_token;
    while (reader.at < out.size()) {
        if (reader.take_marks())
            continue;
        size_t start = reader.at;
        bool message =
            reader.take_checksum_line() ||
            reader.take_patterned("\nError: unknown compression method (",
                                  false, 0, ")\n") ||
            reader.take_patterned("\nError: ", false, 0,
                                  " data chunks belong to no file entry.\n") ||
            reader.take_patterned("\nError: joined archive ", false, 0,
                                  " holds no file entry.\n");
        for (const std::string& name : names)
            message = message || reader.take_file_message(name);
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
    bool ends_with_entry_damage =
        (last_token.compare(0, 4, "Got ") == 0 &&
         out.size() >= entry_damage.size() &&
         out.compare(out.size() - entry_damage.size(), entry_damage.size(),
                     entry_damage) == 0) ||
        last_token == "\nError: damaged file entry!\n";
    if (ends_with_entry_damage)
        return exit_status == 255;
    bool walked = out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0;
    return walked && any_message == (exit_status == 255);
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
    const archive_shape& shape;
    std::vector<std::string> names;
    scratch_dir root;
    std::string archive_dir = root / "in";
    std::string archive_path = archive_dir + "/damaged.frw";
    std::string work_dir = root / "out";
    size_t runs = 0;

    explicit sweep(const archive_shape& s) : shape(s)
    {
        for (const packed_file& file : shape.files)
            names.push_back(file.name);
        fs::create_directory(archive_dir);
        fs::create_directory(work_dir);
    }

    // Extracts archive and checks the run; every third run finds a file of
    // the first stored name waiting. With exit status 0 the first `whole`
    // stored files (all of them unless given) must be there, byte for byte
    // as packed, and no other file; for the one damage the format cannot
    // show, whatever files came out.
    static constexpr size_t any_files = static_cast<size_t>(-1);

    void extract(const bytes& archive, const std::string& what)
    {
        extract(archive, what, names.size());
    }

    void extract_undetectable(const bytes& archive, const std::string& what)
    {
        extract(archive, what, any_files);
    }

    void extract(const bytes& archive, const std::string& what, size_t whole)
    {
        bool with_sentinel = runs++ % 3 == 0;
        std::string sentinel = work_dir + "/" + names[0];
        write_file(archive_path, archive);
        if (with_sentinel)
            write_file(sentinel, sentinel_text);
        run_result result =
            run_program(DEFERROW_PATH, {"-T", "1", archive_path}, work_dir);

        EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 255)
            << what << ": exit status " << result.exit_status;
        EXPECT_EQ("", result.err) << what;
        EXPECT_TRUE(only_extractor_messages(result.out, archive_path, names,
                                            result.exit_status))
            << what << ": unexpected output\n" << result.out;
        EXPECT_EQ((std::set<std::string>{"in", "out"}), list_dir(root.path))
            << what;
        EXPECT_EQ(std::set<std::string>{"damaged.frw"}, list_dir(archive_dir))
            << what;
        EXPECT_EQ(archive, read_file(archive_path)) << what;
        std::set<std::string> created = list_dir(work_dir);
        for (const std::string& name : created) {
            EXPECT_TRUE(std::find(names.begin(), names.end(), name) !=
                        names.end())
                << what << ": created " << name;
            EXPECT_TRUE(fs::is_regular_file(
                fs::symlink_status(work_dir + "/" + name)))
                << what;
        }
        if (with_sentinel) {
            EXPECT_EQ(to_bytes(sentinel_text), read_file(sentinel)) << what;
        }
        if (result.exit_status == 0 && whole != any_files) {
            std::set<std::string> expected(
                names.begin(), names.begin() + static_cast<long>(whole));
            if (with_sentinel)
                expected.insert(names[0]);
            EXPECT_EQ(expected, created) << what << ": exit status 0";
            for (size_t i = 0; i < whole; ++i)
                EXPECT_TRUE(shape.files[i].data ==
                            read_file(work_dir + "/" + names[i]))
                    << what << ": exit status 0, but " << names[i]
                    << " did not come back whole";
        }
        if ((runs - 1) % threaded_every == 0)
            compare_with_threads(result, with_sentinel, what);
        for (const std::string& name : names)
            fs::remove(work_dir + "/" + name);
    }

    // Every threaded_every-th run is made again on four threads: the same
    // screen, status and files, byte for byte.
    static constexpr size_t threaded_every = 5;

    std::map<std::string, bytes> extracted_files()
    {
        std::map<std::string, bytes> files;
        for (const std::string& name : list_dir(work_dir))
            files[name] = read_file(work_dir + "/" + name);
        return files;
    }

    void compare_with_threads(const run_result& one, bool with_sentinel,
                              const std::string& what)
    {
        std::map<std::string, bytes> files = extracted_files();
        for (const std::string& name : names)
            fs::remove(work_dir + "/" + name);
        if (with_sentinel)
            write_file(work_dir + "/" + names[0], sentinel_text);
        run_result four =
            run_program(DEFERROW_PATH, {"-T", "4", archive_path}, work_dir);
        EXPECT_EQ(one.out, four.out) << what << ", on 4 threads";
        EXPECT_EQ(one.exit_status, four.exit_status) << what << ", on 4 threads";
        EXPECT_TRUE(files == extracted_files()) << what << ", on 4 threads";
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

// The packed archives of the shape, joined; member_ends receives where
// each of them ends.
bytes pack_shape(const archive_shape& shape, std::vector<size_t>* member_ends)
{
    scratch_dir source;
    bytes archive;
    for (const packed_file& file : shape.files) {
        if (!file.blocks.empty()) {
            bytes one = archive_in_blocks(file.name, file.data, file.blocks);
            archive.insert(archive.end(), one.begin(), one.end());
            member_ends->push_back(archive.size());
            continue;
        }
        write_file(source / file.name, file.data);
        std::vector<std::string> args = file.options;
        args.push_back(file.name);
        args.push_back("packed.frw");
        run_result packed = run_program(FERROW_PATH, args, source.path);
        EXPECT_EQ(0, packed.exit_status) << packed.out;
        bytes one = read_file(source / "packed.frw");
        archive.insert(archive.end(), one.begin(), one.end());
        member_ends->push_back(archive.size());
        fs::remove(source / "packed.frw");
    }
    return archive;
}

// For each unit, the file entry it belongs to: the index of the nearest
// file entry before it in its member, or none.
constexpr size_t no_entry = static_cast<size_t>(-1);

std::vector<size_t> owning_entries(const std::vector<archive_unit>& units)
{
    std::vector<size_t> owners;
    size_t owner = no_entry;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].is_signature)
            owner = no_entry;
        else if (units[i].header.chunk_id == chunk_id_file_entry)
            owner = i;
        owners.push_back(owner);
    }
    return owners;
}

// Two data chunks of one file, or of the same uncompressed size: their
// swap is the one damage the format cannot show.
bool is_undetectable_swap(const std::vector<archive_unit>& units,
                          const std::vector<size_t>& owners, size_t i,
                          size_t j)
{
    const archive_unit& a = units[i];
    const archive_unit& b = units[j];
    return !a.is_signature && !b.is_signature &&
           a.header.chunk_id == chunk_id_data &&
           b.header.chunk_id == chunk_id_data &&
           ((owners[i] == owners[j] && owners[i] != no_entry) ||
            a.header.chunk_extra == b.header.chunk_extra);
}

class damage_sweep : public ::testing::TestWithParam<archive_shape> {};

TEST_P(damage_sweep, exit_status_0_means_every_file_is_whole)
{
    const archive_shape& shape = GetParam();
    std::vector<size_t> member_ends;
    const bytes archive = pack_shape(shape, &member_ends);
    if (HasFailure())
        return;
    const std::vector<archive_unit> units = split_archive(archive);
    const std::vector<size_t> owners = owning_entries(units);
    const archive_map map = map_archive(units);
    ASSERT_FALSE(map.payload_bytes.empty());

    // The undamaged archive comes back whole, with full progress bars.
    sweep runs(shape);
    runs.runs = 1;  // no sentinel for this one
    write_file(runs.archive_path, archive);
    run_result intact =
        run_program(DEFERROW_PATH, {runs.archive_path}, runs.work_dir);
    EXPECT_EQ(0, intact.exit_status);
    std::string screen = "Archive: " + runs.archive_path;
    for (const packed_file& file : shape.files) {
        char field[name_field_size + 1];
        format_name_field(file.name.c_str(), field);
        screen += std::string("\n\n") + field + std::string(50, '.') + "]\r" +
                  field + std::string(50, '#');
        EXPECT_EQ(file.data, read_file(runs.work_dir + "/" + file.name));
        fs::remove(runs.work_dir + "/" + file.name);
    }
    EXPECT_EQ(screen + "\n\n", intact.out);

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
    // Every cut inside the headers; every stride-th one elsewhere. The
    // format has no end marker: a cut at the end of a joined archive leaves
    // a shorter archive, whole, which stores only the files before the cut
    // (one right after a signature leaves an archive without a file entry,
    // which is reported).
    std::set<size_t> header_cuts;
    for (size_t i = 0; i < map.header_bytes.size(); i += density.header_stride)
        header_cuts.insert(map.header_bytes[i]);
    for (size_t length = 0; length < archive.size(); ++length) {
        if (length % density.stride != 0 && header_cuts.count(length) == 0)
            continue;
        size_t stored_before = 0;
        while (stored_before < member_ends.size() &&
               member_ends[stored_before] <= length)
            ++stored_before;
        runs.extract(bytes(archive.begin(),
                           archive.begin() + static_cast<long>(length)),
                     "cut to " + std::to_string(length) + " bytes",
                     stored_before);
        if (HasFailure())
            return;
    }
    // Every unit repeated, left out, and swapped with every other.
    const size_t count = units.size();
    for (size_t i = 0; i < count; ++i) {
        std::vector<size_t> repeated, left_out;
        for (size_t k = 0; k < count; ++k) {
            repeated.push_back(k);
            if (k == i)
                repeated.push_back(k);
            else
                left_out.push_back(k);
        }
        const std::string unit = "unit " + std::to_string(i);
        runs.extract(assembled(archive, units, repeated), unit + " repeated");
        runs.extract(assembled(archive, units, left_out), unit + " left out");
        for (size_t j = i + 1; j < count; ++j) {
            std::vector<size_t> swapped;
            for (size_t k = 0; k < count; ++k)
                swapped.push_back(k == i ? j : k == j ? i : k);
            std::string what = unit + " swapped with unit " + std::to_string(j);
            if (is_undetectable_swap(units, owners, i, j))
                runs.extract_undetectable(assembled(archive, units, swapped),
                                          what);
            else
                runs.extract(assembled(archive, units, swapped), what);
        }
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
