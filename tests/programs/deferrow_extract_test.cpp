// deferrow on crafted archives, run as a process in a fresh directory: every
// row gives the archive's bytes, what the directory holds before, and the
// whole standard output, the exit status and the files left afterwards.
#include "lib/archive/chunks.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// The library's internals that this file uses.
using namespace ravelin;

namespace fs = std::filesystem;

namespace {

using file_map = std::map<std::string, std::string>;

// The tests run deferrow with the scratch directory as its working directory and pass this bare
// name, so the name appears in the messages without a path. files_in leaves it out of the listing.
const std::string archive_name = "t.frw";
// Has no line feed of its own. The pieces put after it bring theirs, so an expected screen is
// built by plain concatenation.
const std::string opening = "Archive: t.frw";
// Closes the screen of a run that walked to the end of the archive. Rows in which a damaged file
// entry stops the walk end without it.
const std::string ending = "\n\n";

// Blocks written by hand in the codec's grammar.
const bytes level2_abc9 = {0x22, 0x61, 0x62, 0x63, 0x80, 0x02};  // abcabcabc
// Same bytes as level2_abc9 but for the top three bits of the first byte, which hold the level
// marker: 0 for level 1, 1 for level 2. The low five bits, 2, mean three literals. Then 0x80 0x02
// is a match of 4 + 2 = 6 bytes at distance 2 + 1 = 3, which makes 9 bytes.
const bytes level1_abc9 = {0x02, 0x61, 0x62, 0x63, 0x80, 0x02};  // the same
// One literal, then a match at distance 0 + 1. 0xE0 stands for 9 bytes plus an extension of 0xFF +
// 0x24 = 255 + 36 = 291, so the block gives 1 + 9 + 291 = 301 bytes.
const bytes level2_a301 = {0x20, 0x61, 0xE0, 0xFF, 0x24, 0x00};  // 301 a

// The name field of a name of at most 15 characters.
std::string field_of(const std::string& name)
{
    // The subtraction is unsigned: a name longer than 16 characters would wrap to a huge count and
    // make the string constructor throw. Longer names are shown cut to 13 characters and two dots,
    // and the row that checks this writes the field out by hand.
    return name + std::string(16 - name.size(), ' ') + "[";
}

// A created file's progress line up to the cursor on the bar's first column.
std::string bar_start(const std::string& field)
{
    // The carriage return goes back to the first column and the field is printed again, which
    // leaves the cursor on the first dot. The marks then overwrite the dots from there.
    return "\n" + field + std::string(50, '.') + "]\r" + field;
}

// An accepted file entry whose file was created, and its marks.
std::string entry_text(const std::string& name, int marks)
{
    // The first line feed is kept apart from bar_start because the program prints it once the
    // entry's chunk header is read, before it reports that the file before is incomplete. Rows
    // with such a report put it between the two. marks is the share of the size written, in
    // fiftieths rounded down: 5 of 10 bytes give 25, and 65536 of 65545 give 49.
    return "\n" + bar_start(field_of(name)) + std::string(marks, '#');
}

// The order matters: first the checksum computed from the payload as it is, then the one the chunk
// header holds.
std::string checksum_text(uint32_t got, uint32_t expected)
{
    // The line takes 4 + 8 + 11 + 8 + 1 = 32 characters and a closing zero, so 64 leaves room.
    char line[64];
    std::snprintf(line, sizeof line, "Got %08X Expecting %08X\n", got,
                  expected);
    return line;
}

// Copies by range, so zero bytes within the data are kept and take part in the comparison.
std::string text_of(const bytes& data)
{
    return std::string(data.begin(), data.end());
}

// Wraps the text in a stored data chunk whose header matches it, for rows in which the chunk
// itself is sound.
bytes stored_text(const std::string& text)
{
    return stored_chunk(to_bytes(text));
}

// A chunk whose payload was changed after its checksum was taken.
bytes damaged_chunk(uint32_t chunk_id, uint32_t method, const bytes& payload,
                    uint32_t chunk_extra, size_t offset)
{
    // The flip inverts all eight bits of one byte. For "hello" changed at offset 0, h (0x68)
    // becomes 0x97, which is 47 more. The low half of the checksum goes from 0x0215 to 0x0244, and
    // the high half grows by 5 * 47 = 235, from 0x062C to 0x0717. That is the pair 07170244 and
    // 062C0215 in the row below.
    return raw_chunk(chunk_id, method, with_flipped_byte(payload, offset),
                     payload_checksum_of(payload), chunk_extra);
}

// Every name in dir but the archive: a regular file with its bytes, a
// symbolic link as "-> target".
file_map files_in(const std::string& dir)
{
    // The map orders by name, so the order in which the directory is iterated does not matter. A
    // file that deferrow leaves behind unexpectedly shows up as an extra key and fails the
    // comparison.
    file_map files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name == archive_name)
            continue;
        // Asked before the content is read, because reading would follow the link, and the link in
        // the table points to a file that does not exist.
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else
            files[name] = text_of(read_file(entry.path().string()));
    }
    return files;
}

// One row of the table. The archive is written first, then prepare sets up what the directory
// holds beforehand, then deferrow runs. out, exit_status and files are compared whole, so a row
// also states what must not be printed or left behind.
struct extraction_case {
    const char* name;
    bytes archive;
    std::function<void(const scratch_dir&)> prepare;  // may be empty
    std::string out;
    // 255 is how a process that returns -1 appears to its parent. One problem anywhere in the
    // archive is enough for it, even when the other files are extracted whole.
    int exit_status;
    file_map files;
};

// GoogleTest prints a parameter with this operator when a test fails. The row's name identifies it
// better than a dump of its bytes would.
std::ostream& operator<<(std::ostream& os, const extraction_case& c)
{
    return os << c.name;
}

// 300 characters are more than the 255 that common file systems allow for one name, so creating
// the file fails whatever the directory holds.
const std::string long_name(300, 'n');

// Shared by the damaged entry in the table and by the checksums expected for it, so that both are
// computed from the same bytes.
const bytes hello_entry_payload = file_entry_payload(3, "b");

// A level-2 block of total bytes: seed as a literal run (1 to 32 bytes),
// then one long match at distance seed.size() that repeats it, its length
// extension as many bytes of 255 as it takes.
bytes repeat_block(const std::string& seed, size_t total)
{
    // The space only holds the place of the control byte, which the next line sets. total must be
    // at least seed.size() + 9, the shortest length this form of match gives; a smaller one would
    // wrap the unsigned extension below.
    bytes block = to_bytes(" " + seed);
    // 0x20 is the marker of level 2. The low five bits hold the number of literals less one, which
    // is why a seed has at most 32 bytes.
    block[0] = static_cast<uint8_t>(0x20 | (seed.size() - 1));
    // For "xyz" and 65536 this is 65536 - 3 - 9 = 65524 = 256 * 255 + 244. The block then takes 1
    // + 3 bytes for the literals, 1 for the match, 256 of 0xFF, 1 of 244 and 1 for the distance:
    // 263 in all.
    size_t extension = total - seed.size() - 9;
    // The top three bits, 7, announce a match of 9 bytes plus the extension. The low five are the
    // high bits of the distance, which are zero because a seed is short.
    block.push_back(0xE0);
    block.insert(block.end(), extension / 255, 0xFF);
    // Needed even when it is 0: a byte below 255 ends the extension, and without one the distance
    // byte would be taken as part of the length.
    block.push_back(static_cast<uint8_t>(extension % 255));
    // The distance is stored less one. It equals the length of the seed, so the match overlaps its
    // own output and repeats the seed.
    block.push_back(static_cast<uint8_t>(seed.size() - 1));
    return block;
}

// Gives the bytes that repeat_block with the same arguments expands to. seed must not be empty, or
// the loop would not end.
std::string repeat_text(const std::string& seed, size_t total)
{
    std::string text;
    while (text.size() < total)
        text += seed;
    // Cuts the last copy where total is no multiple of the seed. 65536 = 3 * 21845 + 1, so
    // full_text ends with a lone x.
    text.resize(total);
    return text;
}

// A whole first block of a file: 65536 bytes in 263.
const std::string full_text = repeat_text("xyz", block_size);
// The second argument becomes chunk_extra, the number of bytes the block must expand to. With its
// 16-byte header the chunk takes 279 bytes, a length that expected_for_cut relies on.
const bytes full_chunk = compressed_chunk(repeat_block("xyz", block_size),
                                          block_size);

// The report on a file that still lacks bytes when the next entry, a joined archive or the end of
// the walk closes it. A file already given up for another error, such as a checksum mismatch, gets
// no such second report.
std::string incomplete_text(const std::string& name, uint32_t written,
                            uint32_t size)
{
    return "\nError: file " + name + " is incomplete (" +
           std::to_string(written) + " of " + std::to_string(size) +
           " bytes).\n";
}

// The report on a data chunk that would carry a file past its announced size. That chunk is
// refused whole: with an entry of 2 bytes and a chunk of "abc" the file stays empty and does not
// get "ab". What earlier chunks wrote stays.
std::string longer_text(const std::string& name, uint32_t size)
{
    return "\nError: file " + name + " is longer than its entry (more than " +
           std::to_string(size) + " bytes).\n";
}

// Printed when the archive ends inside a chunk's header or payload. An archive that ends exactly
// between two chunks does not get it, even if a file is still incomplete there.
const std::string cut_off_text = "\nError: the archive is cut off.\n";
// The first of the two line feeds is the one printed for the entry's header. Where a report on the
// file before comes between them, the rows spell the parts out.
const std::string damaged_entry_text = "\n\nError: damaged file entry!\n";
// For a lone archive with no entry in it. When several archives are joined, the message names the
// position of the empty one instead.
const std::string no_entry_text = "\nError: the archive holds no file entry.\n";

// Builds the rows from a few shared chunks. The names below tell what is wrong with each chunk;
// where the point is a bad field and not a bad checksum, the checksum is taken over the bad bytes,
// so that the checksum test passes and the later test has to catch it.
std::vector<extraction_case> extraction_cases()
{
    bytes entry_a3 = file_entry_chunk(3, "a");
    bytes abc = stored_text("abc");
    // The third argument overrides the name_length field. It claims 200 bytes, while the payload
    // has room for three after its 10 fixed ones, so a reader that took the field at its word
    // would run past the payload.
    bytes payload_past_name = file_entry_payload(3, "abc", 200);
    payload_past_name.pop_back();  // no closing zero: the payload ends the name
    // The checksum covers the shortened payload, so the entry is refused for its name_length and
    // the screen shows the damaged entry message, not a mismatch.
    bytes entry_past_name = checked_chunk(chunk_id_file_entry, 0,
                                          payload_past_name, 0);
    bytes payload_unclosed = file_entry_payload(3, "abc");
    payload_unclosed.back() = 'd';  // name_length fits, its last byte is no zero
    // Ten bytes are the fixed fields alone, with no room for even the closing zero of a name.
    // Together with the next one it stands just outside the range of payload sizes that a file
    // entry can have, and such chunks are stepped over like an unknown kind.
    bytes entry_payload_10(10, 0);
    bytes entry_payload_65536 = file_entry_payload(3, "b");
    // The added zeros leave the fields and the name at the front intact, so the size alone makes
    // this chunk no entry. Its data then counts toward the file before: in the row, "def"
    // completes that file and "ghi" is one chunk too many.
    entry_payload_65536.resize(65536);
    // Offset 10 is the first byte of the name, behind name_length in bytes 8 and 9. The lengths
    // still fit, so the checksum alone can tell that the entry is damaged.
    bytes bad_entry = damaged_chunk(chunk_id_file_entry, 0, hello_entry_payload,
                                    0, 10);
    // 8 bytes of signature, 28 of entry and 19 of data: 55 bytes. Many rows change this archive or
    // append to it.
    bytes normal = archive_of({entry_a3, abc});
    bytes archive_b = archive_of({file_entry_chunk(3, "b"), stored_text("xyz")});
    // A header at offset p whose payload_size, in 32-bit arithmetic, would
    // take the walk to (p + 16 + payload_size) mod 2^32 = target.
    uint32_t wrap_from = static_cast<uint32_t>(normal.size());
    // With wrap_from 55 and a 16-byte header, target 8 needs a payload_size of 8 - 55 - 16 = -63,
    // which is 0xFFFFFFC1 in 32 bits. Added up in 64 bits the position lies nearly 4 GiB past the
    // end, so the archive is reported as cut off instead of being walked again from its first
    // chunk.
    auto wrapping_header = [&](uint32_t target) {
        // The unsigned wrap is intended. Kind 2 is one that deferrow steps over, so what becomes
        // of payload_size is all that the row depends on.
        return header_bytes(2, 0, target - wrap_from - chunk_header_size, 0, 0);
    };
    // The stored data chunk of another file with its id damaged into a file
    // entry's: payload_size and checksum fit, name_length (bytes 8 and 9,
    // "or") does not.
    bytes twenty = to_bytes("twenty stored bytes.");
    // Bytes 8 and 9 of the text, t and o, read as a name_length above 28000 in either byte order,
    // far beyond the 20 bytes there are. The entry is refused, and the walk ends there: the entry
    // for b behind it creates no file.
    bytes data_as_entry = raw_chunk(chunk_id_file_entry, method_stored, twenty,
                                    payload_checksum_of(twenty), 20);
    // A compressed block of 3 bytes (one literal run) marked as stored: its
    // 4 bytes pass the checksum, one more than the entry holds.
    bytes literal_abc = {0x02, 'a', 'b', 'c'};

    // What a file keeps after an error depends on the method. Stored bytes are written as they
    // arrive, before the checksum is known, so a damaged or cut chunk leaves them in the file,
    // though the progress marks do not move. A compressed block is written after it has been
    // checked and expanded, so a bad one adds nothing. Once a file is given up, its remaining
    // chunks are passed over, while the next entry starts afresh.
    return {
        // No writer makes an archive without a file entry: one is lost.
        {"signature alone", signature_bytes(), nullptr,
         opening + no_entry_text + ending, 255, {}},
        {"an empty file's entry damaged into another kind",
         archive_of({raw_chunk(3, 0, file_entry_payload(0, "a"), 0, 0)}),
         nullptr, opening + no_entry_text + ending, 255, {}},
        {"empty file", {}, nullptr,
         "Error: file t.frw is not a ferrow archive!\n", 255, {}},
        {"seven signature bytes",
         bytes(archive_signature, archive_signature + 7), nullptr,
         "Error: file t.frw is not a ferrow archive!\n", 255, {}},
        {"one signature byte changed", with_flipped_byte(normal, 7), nullptr,
         "Error: file t.frw is not a ferrow archive!\n", 255, {}},
        {"one file, the whole screen", normal, nullptr,
         "Archive: t.frw\n"
         "\n"
         "a               [" + std::string(50, '.') + "]\r"
         "a               [" + std::string(50, '#') + "\n"
         "\n",
         0, {{"a", "abc"}}},
        {"chunks of other kinds stepped over",
         archive_of({raw_chunk(2, 0, to_bytes("12345"), 0, 0),
                     file_entry_chunk(block_size + 9, "a"),
                     raw_chunk(16, 1, to_bytes("x"), 7, 9), full_chunk,
                     raw_chunk(0, 0, {}, 0, 0),
                     compressed_chunk(level2_abc9, 9)}),
         nullptr, opening + entry_text("a", 50) + ending, 0,
         {{"a", full_text + "abcabcabc"}}},
        {"file entries of payload 10 and 65536 stepped over, their data "
         "carried past the size of the file before",
         archive_of({file_entry_chunk(block_size + 3, "a"), full_chunk,
                     checked_chunk(chunk_id_file_entry, 0, entry_payload_10, 0),
                     stored_text("def"),
                     checked_chunk(chunk_id_file_entry, 0, entry_payload_65536,
                                   0),
                     stored_text("ghi")}),
         nullptr,
         opening + entry_text("a", 50) + longer_text("a", block_size + 3) +
             ending,
         255, {{"a", full_text + "def"}}},
        {"name_length past the payload", archive_of({entry_past_name, abc}),
         nullptr, opening + damaged_entry_text, 255, {}},
        {"name without its closing zero byte",
         archive_of({checked_chunk(chunk_id_file_entry, 0, payload_unclosed, 0),
                     abc}),
         nullptr, opening + damaged_entry_text, 255, {}},
        {"data chunk damaged into a file entry",
         archive_of({file_entry_chunk(block_size + 20, "a"), full_chunk,
                     data_as_entry, file_entry_chunk(3, "b"), abc}),
         nullptr,
         opening + entry_text("a", 49) + "\n" +
             incomplete_text("a", block_size, block_size + 20) +
             "\nError: damaged file entry!\n",
         255, {{"a", full_text}}},
        {"name ends at its first zero byte",
         archive_of({file_entry_chunk(3, std::string("ab\0cd", 5)), abc}),
         nullptr, opening + entry_text("ab", 50) + ending, 0, {{"ab", "abc"}}},
        {"directory parts dropped",
         archive_of({file_entry_chunk(3, "dir/sub/x"), abc,
                     file_entry_chunk(3, "c:\\dir\\y"), stored_text("def"),
                     file_entry_chunk(3, "a\\b/z"), stored_text("ghi")}),
         nullptr,
         opening + entry_text("x", 50) + entry_text("y", 50) +
             entry_text("z", 50) + ending,
         0, {{"x", "abc"}, {"y", "def"}, {"z", "ghi"}}},
#ifdef _WIN32
        {"drive and stream parts dropped on Windows",
         archive_of({file_entry_chunk(3, "D:x"), abc,
                     file_entry_chunk(3, "y:s"), stored_text("def")}),
         nullptr,
         opening + entry_text("x", 50) + entry_text("s", 50) + ending, 0,
         {{"x", "abc"}, {"s", "def"}}},
        {"device names refused on Windows",
         archive_of({file_entry_chunk(3, "nul.txt"), abc,
                     file_entry_chunk(3, "CON"), abc,
                     file_entry_chunk(3, "com1.tar.gz"), abc,
                     file_entry_chunk(3, "Lpt9"), abc,
                     file_entry_chunk(3, "aux .c"), abc,
                     file_entry_chunk(3, "comfy"), abc}),
         nullptr,
         opening + "\nCan't create file nul.txt. Skipped.\n" +
             "\nCan't create file CON. Skipped.\n" +
             "\nCan't create file com1.tar.gz. Skipped.\n" +
             "\nCan't create file Lpt9. Skipped.\n" +
             "\nCan't create file aux .c. Skipped.\n" + entry_text("comfy", 50) +
             ending,
         255, {{"comfy", "abc"}}},
        {"control characters of a name shown escaped",
         archive_of({file_entry_chunk(3, "\x1B]t\x07\x7F"), abc}), nullptr,
         opening + "\nCan't create file \\x1B]t\\x07\\x7F. Skipped.\n" +
             ending,
         255, {}},
#else
        {"a colon is part of a file name",
         archive_of({file_entry_chunk(3, "D:x"), abc}), nullptr,
         opening + entry_text("D:x", 50) + ending, 0, {{"D:x", "abc"}}},
        {"device names of Windows are plain names elsewhere",
         archive_of({file_entry_chunk(3, "nul.txt"), abc,
                     file_entry_chunk(3, "CON"), abc}),
         nullptr,
         opening + entry_text("nul.txt", 50) + entry_text("CON", 50) + ending, 0,
         {{"nul.txt", "abc"}, {"CON", "abc"}}},
        {"control characters of a name shown escaped",
         archive_of({file_entry_chunk(3, "\x1B]t\x07\x7F"), abc}), nullptr,
         opening + entry_text("\\x1B]t\\x07\\x7F", 50) + ending, 0,
         {{"\x1B]t\x07\x7F", "abc"}}},
#endif
        {"data chunks before any entry",
         archive_of({stored_text("zzz"), compressed_chunk(level2_abc9, 9),
                     entry_a3, abc}),
         nullptr,
         opening + "\nError: 2 data chunks belong to no file entry.\n" +
             entry_text("a", 50) + ending,
         255, {{"a", "abc"}}},
        {"data of an entry damaged into another kind",
         archive_of({checked_chunk(2, 0, file_entry_payload(3, "a"), 0), abc}),
         nullptr,
         opening + "\nError: 1 data chunk belongs to no file entry.\n" + ending,
         255, {}},
        {"entry of size 0 followed by data",
         archive_of({file_entry_chunk(0, "a"), abc,
                     compressed_chunk(level2_abc9, 9)}),
         nullptr,
         opening + entry_text("a", 0) +
             "\nError: 2 data chunks belong to no file entry.\n" + ending,
         255, {{"a", ""}}},
        {"existing file kept, the walk goes on",
         archive_of({entry_a3, abc, file_entry_chunk(3, "b"),
                     stored_text("xyz")}),
         [](const scratch_dir& dir) { write_file(dir / "a", "old contents"); },
         opening + "\nFile a already exists. Skipped.\n" + entry_text("b", 50) +
             ending,
         255, {{"a", "old contents"}, {"b", "xyz"}}},
        {"dangling link with the entry's name", normal,
         [](const scratch_dir& dir) {
#ifdef _WIN32
             (void)dir;
             // Returns from this lambda only. The test asks IsSkipped() afterwards to stop as
             // well.
             GTEST_SKIP() << "making a symbolic link takes a privilege";
#else
             // The target does not exist, so a check that follows links would find the name free.
             // The link must count as an existing file, and no file called missing may appear
             // through it.
             ASSERT_EQ(0, symlink("missing", (dir / "a").c_str()));
#endif
         },
         opening + "\nFile a already exists. Skipped.\n" + ending, 255,
         {{"a", "-> missing"}}},
        {"unreadable existing file", normal,
         [](const scratch_dir& dir) {
#ifdef _WIN32
             (void)dir;
             // As with the link above, this marks the test as skipped and leaves the lambda; the
             // test body does the rest.
             GTEST_SKIP() << "a file cannot be made unreadable with chmod";
#else
             // The content must be written before the mode is taken away, since an ordinary user
             // could not open the file afterwards.
             write_file(dir / "a", "private");
             // With mode 0 an attempt to open the file for reading fails for an ordinary user.
             // That failure must not be taken to mean that the name is free.
             ASSERT_EQ(0, chmod((dir / "a").c_str(), 0));
#endif
         },
         opening + "\nFile a already exists. Skipped.\n" + ending, 255,
         {{"a", "private"}}},
        {"name that cannot be created",
         archive_of({file_entry_chunk(3, long_name), abc, entry_a3, abc}),
         nullptr,
         opening + "\nCan't create file " + long_name + ". Skipped.\n" +
             entry_text("a", 50) + ending,
         255, {{"a", "abc"}}},
        {"stored chunk with one changed byte",
         archive_of({file_entry_chunk(10, "a"),
                     damaged_chunk(chunk_id_data, method_stored,
                                   to_bytes("hello"), 5, 0),
                     stored_text("world")}),
         nullptr,
         opening + entry_text("a", 0) +
             "\nError: checksum mismatch. Aborted.\n"
             "Got 07170244 Expecting 062C0215\n" + ending,
         255, {{"a", "\x97" "ello"}}},
        {"compressed chunk with one changed byte",
         archive_of({file_entry_chunk(block_size + 12, "a"), full_chunk,
                     damaged_chunk(chunk_id_data, method_compressed,
                                   level2_abc9, 9, 2),
                     stored_text("xyz")}),
         nullptr,
         opening + entry_text("a", 49) +
             "\nError: checksum mismatch. Skipped.\n" +
             checksum_text(payload_checksum_of(with_flipped_byte(level2_abc9, 2)),
                           payload_checksum_of(level2_abc9)) +
             ending,
         255, {{"a", full_text}}},
        {"chunk_extra one more than the block gives",
         archive_of({file_entry_chunk(10, "a"),
                     compressed_chunk(level2_abc9, 10)}),
         nullptr,
         opening + entry_text("a", 0) +
             "\nError: decompression failed. Skipped.\n" + ending,
         255, {{"a", ""}}},
        {"chunk_extra one less than the block gives",
         archive_of({file_entry_chunk(8, "a"),
                     compressed_chunk(level2_abc9, 8)}),
         nullptr,
         opening + entry_text("a", 0) +
             "\nError: decompression failed. Skipped.\n" + ending,
         255, {{"a", ""}}},
        {"chunk_extra far beyond what the block can give",
         archive_of({file_entry_chunk(9, "a"),
                     compressed_chunk(level2_abc9, 0xFFFFFFFF),
                     file_entry_chunk(9, "b"),
                     compressed_chunk(level2_abc9, 0x7FFFFFFF)}),
         nullptr,
         opening + entry_text("a", 0) +
             "\nError: decompression failed. Skipped.\n" + entry_text("b", 0) +
             "\nError: decompression failed. Skipped.\n" + ending,
         255, {{"a", ""}, {"b", ""}}},
        {"chunk_extra past the block size, for a block that gives it",
         archive_of({file_entry_chunk(block_size + 1, "a"),
                     compressed_chunk(repeat_block("a", block_size + 1),
                                      block_size + 1)}),
         nullptr,
         opening + entry_text("a", 0) +
             "\nError: decompression failed. Skipped.\n" + ending,
         255, {{"a", ""}}},
        {"compressed payload longer than twice chunk_extra",
         archive_of({file_entry_chunk(9, "a"),
                     compressed_chunk(joined({level2_abc9, bytes(13, 0)}), 9),
                     file_entry_chunk(3, "b"), abc}),
         nullptr,
         opening + entry_text("a", 0) +
             "\nError: decompression failed. Skipped.\n" + entry_text("b", 50) +
             ending,
         255, {{"a", ""}, {"b", "abc"}}},
        {"method 2",
         archive_of({file_entry_chunk(block_size + 9, "a"), full_chunk,
                     checked_chunk(chunk_id_data, 2, to_bytes("def"), 3),
                     stored_text("ghi")}),
         nullptr,
         opening + entry_text("a", 49) +
             "\nError: unknown compression method (2)\n" + ending,
         255, {{"a", full_text}}},
        {"damaged file entry ends the walk",
         archive_of({entry_a3, abc, bad_entry, stored_text("xyz"),
                     file_entry_chunk(3, "c"), abc}),
         nullptr,
         opening + entry_text("a", 50) + "\n" +
             "\nError: checksum mismatch!\n" +
             checksum_text(payload_checksum_of(
                               with_flipped_byte(hello_entry_payload, 10)),
                           payload_checksum_of(hello_entry_payload)),
         255, {{"a", "abc"}}},
        {"two entries, two files, both levels",
         archive_of({file_entry_chunk(block_size + 9, "a"),
                     compressed_chunk(repeat_block("a", block_size), block_size),
                     compressed_chunk(level1_abc9, 9),
                     file_entry_chunk(301, "b"),
                     compressed_chunk(level2_a301, 301)}),
         nullptr, opening + entry_text("a", 50) + entry_text("b", 50) + ending,
         0,
         {{"a", std::string(block_size, 'a') + "abcabcabc"},
          {"b", std::string(301, 'a')}}},
        {"names of 15 and 16 characters",
         archive_of({file_entry_chunk(3, "fifteen_chars_x"), abc,
                     file_entry_chunk(3, "sixteen_chars_xy"), abc}),
         nullptr,
         opening + "\n" + bar_start("fifteen_chars_x [") + std::string(50, '#') +
             "\n" + bar_start("sixteen_chars.. [") + std::string(50, '#') +
             ending,
         0, {{"fifteen_chars_x", "abc"}, {"sixteen_chars_xy", "abc"}}},
        {"more bytes than announced",
         archive_of({file_entry_chunk(2, "a"), abc}), nullptr,
         opening + entry_text("a", 0) + longer_text("a", 2) + ending, 255,
         {{"a", ""}}},
        {"a repeated chunk",
         archive_of({file_entry_chunk(block_size + 3, "a"), full_chunk,
                     full_chunk, stored_text("def")}),
         nullptr,
         opening + entry_text("a", 49) + longer_text("a", block_size + 3) +
             ending,
         255, {{"a", full_text}}},
        {"a compressed block marked as stored",
         archive_of({file_entry_chunk(3, "a"),
                     checked_chunk(chunk_id_data, method_stored, literal_abc,
                                   3)}),
         nullptr, opening + entry_text("a", 0) + longer_text("a", 3) + ending,
         255, {{"a", ""}}},
        {"a short block before a whole one",
         archive_of({file_entry_chunk(block_size + 5, "a"),
                     stored_text("hello"), full_chunk}),
         nullptr, opening + entry_text("a", 50) + ending, 0,
         {{"a", "hello" + full_text}}},
        {"40000 bytes in blocks of 30000 and 10000",
         archive_of({file_entry_chunk(40000, "a"),
                     stored_text(repeat_text("ab", 30000)),
                     compressed_chunk(repeat_block("xyz", 10000), 10000)}),
         nullptr, opening + entry_text("a", 50) + ending, 0,
         {{"a", repeat_text("ab", 30000) + repeat_text("xyz", 10000)}}},
        {"incomplete at the end of the walk",
         archive_of({file_entry_chunk(10, "a"), stored_text("hello")}), nullptr,
         opening + entry_text("a", 25) + incomplete_text("a", 5, 10) + ending,
         255, {{"a", "hello"}}},
        {"incomplete at the next entry",
         archive_of({file_entry_chunk(block_size + 5, "a"), full_chunk,
                     file_entry_chunk(3, "b"), stored_text("xyz")}),
         nullptr,
         opening + entry_text("a", 49) + "\n" +
             incomplete_text("a", block_size, block_size + 5) +
             bar_start(field_of("b")) + std::string(50, '#') + ending,
         255, {{"a", full_text}, {"b", "xyz"}}},
        {"stored payload cut off by the end of the archive",
         joined({archive_of({file_entry_chunk(10, "a")}),
                 header_bytes(chunk_id_data, method_stored, 10,
                              payload_checksum_of(to_bytes("hello")), 10),
                 to_bytes("hello")}),
         nullptr,
         opening + entry_text("a", 0) + cut_off_text +
             incomplete_text("a", 5, 10) + ending,
         255, {{"a", "hello"}}},
        {"compressed payload cut off by the end of the archive",
         joined({archive_of({file_entry_chunk(9, "a")}),
                 header_bytes(chunk_id_data, method_compressed, 12,
                              payload_checksum_of(level2_abc9), 9),
                 level2_abc9}),
         nullptr,
         opening + entry_text("a", 0) + cut_off_text +
             incomplete_text("a", 0, 9) + ending,
         255, {{"a", ""}}},
        {"one byte after the last chunk", joined({normal, {0}}), nullptr,
         opening + entry_text("a", 50) + cut_off_text + ending, 255,
         {{"a", "abc"}}},
        {"15 bytes after the last chunk",
         joined({normal, bytes(15, 0x11)}), nullptr,
         opening + entry_text("a", 50) + cut_off_text + ending, 255,
         {{"a", "abc"}}},
        {"text after the last chunk",
         joined({normal, to_bytes("trailing text that is no chunk")}), nullptr,
         opening + entry_text("a", 50) + cut_off_text + ending, 255,
         {{"a", "abc"}}},
        {"two archives joined", joined({normal, archive_b}), nullptr,
         opening + entry_text("a", 50) + entry_text("b", 50) + ending, 0,
         {{"a", "abc"}, {"b", "xyz"}}},
        {"empty archives joined to others",
         joined({signature_bytes(), normal, signature_bytes(), signature_bytes(),
                 archive_b, signature_bytes()}),
         nullptr,
         opening + "\nError: joined archive 1 holds no file entry.\n" +
             entry_text("a", 50) +
             "\nError: joined archive 3 holds no file entry.\n"
             "\nError: joined archive 4 holds no file entry.\n" +
             entry_text("b", 50) +
             "\nError: joined archive 6 holds no file entry.\n" + ending,
         255, {{"a", "abc"}, {"b", "xyz"}}},
        {"a joined archive ends the file before it",
         joined({archive_of({file_entry_chunk(block_size + 5, "a"), full_chunk}),
                 archive_b}),
         nullptr,
         opening + entry_text("a", 49) +
             incomplete_text("a", block_size, block_size + 5) +
             entry_text("b", 50) + ending,
         255, {{"a", full_text}, {"b", "xyz"}}},
        {"data right after a joined signature",
         joined({normal, archive_of({stored_text("def")})}), nullptr,
         opening + entry_text("a", 50) +
             "\nError: 1 data chunk belongs to no file entry.\n" + ending,
         255, {{"a", "abc"}}},
        {"payload_size wrapping back to the first chunk",
         joined({normal, wrapping_header(signature_size), normal}), nullptr,
         opening + entry_text("a", 50) + cut_off_text + ending, 255,
         {{"a", "abc"}}},
        {"payload_size wrapping onto its own chunk",
         joined({normal, wrapping_header(wrap_from), normal}), nullptr,
         opening + entry_text("a", 50) + cut_off_text + ending, 255,
         {{"a", "abc"}}},
    };
}

// Every row on the calling thread alone and on four threads: the same
// screen, status and files.
class extraction_table
    : public testing::TestWithParam<std::tuple<extraction_case, const char*>> {
};

// Runs one row with one thread count. Both counts share the same expectations, so messages and
// files must come out in archive order even when four threads expand the blocks.
TEST_P(extraction_table, prints_exits_and_leaves_files)
{
    const extraction_case& c = std::get<0>(GetParam());
    const char* threads = std::get<1>(GetParam());
    scratch_dir dir;
    write_file(dir / archive_name, c.archive);
    // Runs after the archive is in place and before deferrow starts. An empty function means that
    // the directory holds nothing else.
    if (c.prepare)
        c.prepare(dir);
    // Without this a row skipped inside prepare would go on to run deferrow in a directory that
    // was not set up, and fail.
    if (IsSkipped())
        return;
    run_result result =
        run_program(DEFERROW_PATH, {"-T", threads, archive_name}, dir.path);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.exit_status, result.exit_status);
    EXPECT_EQ(c.files, files_in(dir.path));
    // The archive lies in the directory that is extracted into, so this also shows that the run
    // left its bytes alone.
    EXPECT_EQ(c.archive, read_file(dir / archive_name));
}

// Combine pairs each row with each count, so a new row is tested on one thread and on four without
// further work.
INSTANTIATE_TEST_SUITE_P(crafted, extraction_table,
                         testing::Combine(testing::ValuesIn(extraction_cases()),
                                          testing::Values("1", "4")));

}  // namespace

namespace {

// What deferrow says about the archive below cut to its first n bytes:
// every cut is reported, the file keeps what came before the cut, and no
// byte of an earlier chunk ever stands in for a missing one.
struct cut_expectation {
    std::string out;
    int exit_status;
    file_map files;
};

// Walks the boundaries of the archive in rising order, so each test may assume that the ones
// before it failed. A cut exactly on a boundary between chunks leaves a well-formed but shorter
// archive and gets no cut-off message; a cut anywhere else does.
cut_expectation expected_for_cut(const bytes& archive, size_t n)
{
    // The signature takes 8 bytes, the entry 16 + 12 = 28, and the compressed chunk 16 + 263 =
    // 279: 8 + 28 = 36 and 36 + 279 = 315. Changing the name, the block or the header layout moves
    // these numbers.
    const size_t entry_start = 8, compressed_start = 36, stored_start = 315;
    // Where the payloads begin, behind the 16-byte chunk headers: 24 and 331.
    const size_t entry_data = entry_start + 16, stored_data = stored_start + 16;
    const uint32_t size = block_size + 9;
    // For cuts inside a data chunk, when the file exists. Two reports follow each other: the
    // archive is cut off, and the file lacks bytes. written counts the stored bytes saved from the
    // cut chunk, which marks does not.
    auto cut_file = [&](int marks, uint32_t written) {
        return opening + entry_text("a", marks) + cut_off_text +
               incomplete_text("a", written, size) + ending;
    };
    if (n < 8)
        return {"Error: file t.frw is not a ferrow archive!\n", 255, {}};
    // A signature alone is a valid archive without files, hence a different message from the cuts
    // just below and above it.
    if (n == 8)
        return {opening + no_entry_text + ending, 255, {}};
    // The entry's header is itself incomplete, so not even the line feed that opens an entry has
    // been printed.
    if (n < entry_data)
        return {opening + cut_off_text + ending, 255, {}};
    // The header is whole and its line feed is out, but the payload with the name is not, so no
    // file is created.
    if (n < compressed_start)
        return {opening + "\n" + cut_off_text + ending, 255, {}};
    // The entry is whole, so the file is created empty. The archive ends between two chunks, and
    // the file is the one thing incomplete.
    if (n == compressed_start)
        return {opening + entry_text("a", 0) + incomplete_text("a", 0, size) +
                    ending,
                255, {{"a", ""}}};
    // However much of the compressed chunk is there, a part of a block is not expanded, so the
    // file stays empty up to the last missing byte.
    if (n < stored_start)
        return {cut_file(0, 0), 255, {{"a", ""}}};
    if (n == stored_start)
        return {opening + entry_text("a", 49) +
                    incomplete_text("a", block_size, size) + ending,
                255, {{"a", full_text}}};
    // The header of the stored chunk is cut. The file keeps its first block, and no byte is taken
    // from the incomplete header.
    if (n < stored_data)
        return {cut_file(49, block_size), 255, {{"a", full_text}}};
    if (n < archive.size()) {
        // The number of stored bytes before the cut. For n = 335 it is 335 - 331 = 4: the file
        // ends with "abca" and the report says 65540 of 65545 bytes. At n = 331 it is 0.
        uint32_t part = static_cast<uint32_t>(n - stored_data);
        return {cut_file(49, block_size + part), 255,
                {{"a", full_text + std::string("abcabcabc", part)}}};
    }
    // The one length left is the whole archive, the only one that exits with 0.
    return {opening + entry_text("a", 50) + ending, 0,
            {{"a", full_text + "abcabcabc"}}};
}

// Covers 341 lengths, from the empty file to the whole archive, and no -T is given, so deferrow
// runs with its default thread count.
TEST(cut_archive, every_length_is_reported)
{
    bytes archive = archive_of({file_entry_chunk(block_size + 9, "a"),
                                full_chunk, stored_text("abcabcabc")});
    // The offsets in expected_for_cut hold for this layout alone. If a chunk changes its size, the
    // test stops here instead of failing at hundreds of cuts.
    ASSERT_EQ(340u, archive.size());
    for (size_t n = 0; n <= archive.size(); ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        // Must be new for each length: an "a" left by the cut before would be reported as an
        // existing file and skipped.
        scratch_dir dir;
        bytes cut(archive.begin(), archive.begin() + static_cast<long>(n));
        write_file(dir / archive_name, cut);
        run_result result = run_program(DEFERROW_PATH, {archive_name}, dir.path);
        cut_expectation expected = expected_for_cut(archive, n);
        EXPECT_EQ(expected.out, result.out);
        EXPECT_EQ("", result.err);
        EXPECT_EQ(expected.exit_status, result.exit_status);
        EXPECT_EQ(expected.files, files_in(dir.path));
    }
}

// A full disk, shown by a file size limit of one block with SIGXFSZ
// ignored: output files are unbuffered, so a write of either size fails at
// once, before the progress line moves. The file is abandoned with the
// bytes that fit.
TEST(write_failure, is_reported_and_abandons_the_file)
{
#ifdef _WIN32
    // Ends the test on Windows; what follows is still compiled there.
    GTEST_SKIP() << "needs a file size limit (ulimit -f) and SIGXFSZ";
#endif
    struct row {
        const char* name;
        bytes data;
        int marks;
    };
    // One write fills a whole block and the other is much smaller, yet both exceed the limit, so
    // neither size may delay the error until the file is closed.
    const row rows[] = {
        {"failing block write", random_bytes(65536, 3), 0},
        {"failing small write", random_bytes(2000, 4), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        write_file(dir / archive_name,
                   archive_of({file_entry_chunk(static_cast<uint32_t>(r.data.size()),
                                                "a"),
                               stored_chunk(r.data)}));
        // An ignored signal stays ignored across exec. A write beyond the limit then returns an
        // error that deferrow can report, where the signal's default action would end the process.
        run_result result = run_limited_program(
            "ulimit -f 1 && trap '' XFSZ", DEFERROW_PATH, {archive_name},
            dir.path);
        EXPECT_EQ(opening + entry_text("a", r.marks) +
                      "\nError: writing a failed. Skipped.\n" + ending,
                  result.out);
        EXPECT_EQ("", result.err);
        EXPECT_EQ(255, result.exit_status);
        bytes written = read_file(dir / "a");
        // Shells count ulimit -f in units of 512 or of 1024 bytes, so the larger is the bound. It
        // also keeps the comparison below within r.data, whose smaller size is 2000.
        ASSERT_LE(written.size(), 1024u);
        // What did fit must be the beginning of the data, unchanged.
        EXPECT_TRUE(std::equal(written.begin(), written.end(), r.data.begin()));
    }
}

}  // namespace

namespace {

// GCC defines a macro under the sanitizer, while Clang answers through __has_feature. The two
// conditions are nested because a compiler without __has_feature could not parse its call in the
// same #if.
bool under_address_sanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// Under a 200 MB address-space limit, data chunks whose header asks for
// buffers of any size: a compressed payload of 400 MB (a sparse stretch of
// the archive), a chunk_extra of 2 GiB behind a payload of 8 MB, and a
// payload_size of 2 GiB in an archive that holds 6 bytes past the header.
// None of them can belong to a block, so none gets a buffer: each is
// reported as a block that does not decompress, before its payload is
// read, and the walk goes on behind it.
TEST(memory_limit, no_header_obtains_a_buffer_beyond_a_block)
{
    if (under_address_sanitizer())
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address "
                        "space than the limit allows";
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (ulimit -v)";
#else
    // Names a program, if set, under which the tests run deferrow. An empty value counts as unset.
    const char* wrapper = std::getenv("FERROW_TEST_WRAPPER");
    if (wrapper != nullptr && *wrapper != '\0')
        GTEST_SKIP() << "the wrapper's own address space counts against the "
                        "limit";
    struct row {
        const char* name;
        // The value written in the header, which need not match what the archive holds;
        // sparse_bytes says how much is really there.
        uint32_t payload_size;
        uint32_t chunk_extra;
        uint32_t sparse_bytes;  // zero bytes of payload in the archive
        std::string out;
        file_map files;
    };
    // 400 MiB is about twice the limit of 200000 KiB, so an attempt to buffer the payload would
    // fail.
    const uint32_t huge = 400u << 20;
    const std::string failed = "\nError: decompression failed. Skipped.\n";
    // In the first two rows the file b behind the bad chunk proves that the walk found the next
    // header. In the third the walk cannot get past the payload, so both the failed block and the
    // cut-off archive are reported.
    const row rows[] = {
        {"payload held by the archive", huge, 9, huge,
         opening + entry_text("a", 0) + failed + entry_text("b", 50) + ending,
         {{"a", ""}, {"b", "xyz"}}},
        {"chunk_extra of 2 GiB", 8u << 20, 0x80000000u, 8u << 20,
         opening + entry_text("a", 0) + failed + entry_text("b", 50) + ending,
         {{"a", ""}, {"b", "xyz"}}},
        {"payload past the archive's end", 0x80000000u, 9, 6,
         opening + entry_text("a", 0) + failed + cut_off_text + ending,
         {{"a", ""}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        // The checksum field is a plain 1. The expected screens show no mismatch, because the
        // sizes in the header are refused before the payload is looked at.
        bytes head = joined({archive_of({file_entry_chunk(9, "a")}),
                             header_bytes(chunk_id_data, method_compressed,
                                          r.payload_size, 1, r.chunk_extra)});
        std::string path = dir / archive_name;
        write_file(path, head);
        // Makes the file longer with a hole that reads as zeros, so that on file systems with
        // sparse files 400 MiB of payload take up almost no disk.
        ASSERT_EQ(0, truncate(path.c_str(),
                              static_cast<off_t>(head.size() + r.sparse_bytes)));
        // Behind a payload cut off by the end of the archive there is no
        // next chunk.
        bytes tail = r.sparse_bytes == r.payload_size
                         ? joined({file_entry_chunk(3, "b"), stored_text("xyz")})
                         : bytes();
        // Appending puts the tail right behind the hole, where the walk must look for the next
        // chunk. Where the tail is empty, nothing is written.
        FILE* file = std::fopen(path.c_str(), "ab");
        ASSERT_NE(nullptr, file);
        ASSERT_EQ(tail.size(), std::fwrite(tail.data(), 1, tail.size(), file));
        ASSERT_EQ(0, std::fclose(file));
        // ulimit -v counts in KiB and is inherited by deferrow, so its code, stacks and buffers
        // together must fit in about 195 MiB.
        run_result result = run_limited_program(
            "ulimit -v 200000", DEFERROW_PATH, {archive_name}, dir.path);
        EXPECT_EQ(r.out, result.out);
        EXPECT_EQ("", result.err);
        EXPECT_EQ(255, result.exit_status);
        EXPECT_EQ(r.files, files_in(dir.path));
    }
#endif
}

// Archives past 2 GiB and past 4 GiB, made of a sparse chunk of an unknown
// kind and one small file behind it: positions are 64-bit on every
// platform (a 32-bit ftell takes such an archive as empty), and the chunk
// is passed over by a seek. Cut one byte short, the same archive ends
// inside that chunk's payload.
TEST(large_archive, is_read_past_2_and_4_gib)
{
    struct row {
        const char* name;
        uint32_t payload_size;
        std::string out;
        int exit_status;
        file_map files;
    };
    // 0x80001000 is 4096 bytes past 2 GiB. For 0xFFFFFFF0 the payload ends at 24 + 4294967280 =
    // 2^32 + 8, which a 32-bit position would turn into 8, the first chunk again.
    const row rows[] = {
        {"past 2 GiB", 0x80001000u, opening + entry_text("a", 50) + ending, 0,
         {{"a", "abc"}}},
        {"past 4 GiB", 0xFFFFFFF0u, opening + entry_text("a", 50) + ending, 0,
         {{"a", "abc"}}},
        {"cut inside the sparse chunk", 0x80001000u,
         opening + cut_off_text + ending, 255, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        std::string path = dir / archive_name;
        // The header goes in without its payload, which makes 8 + 16 = 24 bytes. The payload is
        // added as a hole below.
        bytes head = archive_of({header_bytes(2, 0, r.payload_size, 0, 0)});
        write_file(path, head);
        // Added up in 64 bits, since the sum for the second row does not fit in 32.
        uint64_t payload_end = head.size() + uint64_t{r.payload_size};
        // The row with a failing status is the cut one, so the status decides how the archive is
        // built. A new row that fails for another reason would need a field of its own.
        bool cut = r.exit_status != 0;
        // Lengthens the file without writing, so gigabytes of payload cost neither time nor, on
        // file systems with sparse files, disk. One byte less puts the end inside the payload.
        fs::resize_file(path, cut ? payload_end - 1 : payload_end);
        if (!cut) {
            bytes tail = joined({file_entry_chunk(3, "a"), stored_text("abc")});
            // The stream is closed at the end of this block, so the tail has reached the file
            // before deferrow opens it.
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(tail.data()),
                      static_cast<std::streamsize>(tail.size()));
        }
        run_result result = run_program(DEFERROW_PATH, {archive_name}, dir.path);
        EXPECT_EQ(r.out, result.out);
        EXPECT_EQ("", result.err);
        EXPECT_EQ(r.exit_status, result.exit_status);
        EXPECT_EQ(r.files, files_in(dir.path));
    }
}

}  // namespace

#ifndef _WIN32
namespace {

// A run interrupted while it writes a file: deferrow reads the archive from
// a FIFO that the test feeds, one whole block of a three-block file first;
// once that block is in the file, the signal comes (SIGPIPE by closing the
// pipe that is standard output, before the next block comes). The file
// being written is removed and the status is -1; a file abandoned as
// damaged stays, and so does a file that took its name meanwhile.
struct interruption_case {
    // Each row runs the same scenario with another way to stop it. In the last two the file called
    // "a" must survive: once because it was already given up, once because it is not the file that
    // deferrow created.
    const char* name;
    int signal_number;      // 0: close standard output instead
    bool damaged_block;     // the first block fails its checksum
    bool name_taken_over;   // the file is renamed and another one put there
};

const interruption_case interruption_cases[] = {
    {"SIGTERM", SIGTERM, false, false},
    {"SIGINT", SIGINT, false, false},
    {"SIGHUP", SIGHUP, false, false},
    // Sent by another process, not raised by a write past the limit.
    {"SIGXFSZ", SIGXFSZ, false, false},
    {"SIGPIPE from a closed standard output", 0, false, false},
    {"SIGTERM after a damaged block", SIGTERM, true, false},
    {"SIGTERM after the name was taken over", SIGTERM, false, true},
};

// Polls until done() or 20 seconds have passed.
bool eventually(const std::function<bool()>& done)
{
    // 2000 turns of 10 ms. Time spent in done() comes on top, so the limit is approximate.
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        usleep(10000);
    }
    // The callers assert on the result, so a program that hangs becomes a failed test instead of a
    // test that does not end.
    return false;
}

// A write to a pipe may take fewer bytes than it was given, so the loop goes on from where it
// stopped. An error ends it with false; for a reader that has gone this requires SIGPIPE to be
// ignored, or the signal would end the test.
bool write_all(int fd, const bytes& data)
{
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// An entry that announces nearly 4 GiB, one block of it, and then the
// archive stalls (a FIFO that the test holds open): the file's disk is
// reserved no more than a bounded step ahead of the bytes written, also
// while it waits and after a SIGKILL, which gives nothing back.
TEST(disk_reservation, stays_a_bounded_step_ahead_of_the_bytes_written)
{
    // 65 MiB, against an announced size of 0xF0000000 bytes, which is 3.75 GiB. Reserving the
    // whole file at once would exceed it by far.
    const uint64_t most_reserved = uint64_t{65} << 20;
    const uint32_t announced = 0xF0000000u;
    scratch_dir dir;
    std::string fifo = dir / archive_name;
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    // Must come before the FIFO is opened for writing below, since that open waits until a reader
    // has the other end.
    int pid = start_program(DEFERROW_PATH, {"-q", archive_name}, dir.path, out,
                            out);
    close(out);
    int feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const bytes block = random_bytes(block_size, 4);
    // The archive stops after one block but feed stays open, so deferrow sees no end of file and
    // goes on waiting for the next chunk.
    ASSERT_TRUE(write_all(feed, joined({signature_bytes(),
                                        file_entry_chunk(announced, "a"),
                                        stored_chunk(block)})));
    // The size counts the bytes written and not the space reserved. Once it reaches one block,
    // deferrow has consumed what was sent.
    EXPECT_TRUE(eventually(
        [&] { return read_file(dir / "a").size() == block_size; }));
    struct stat status;
    ASSERT_EQ(0, stat((dir / "a").c_str(), &status));
    // st_blocks counts units of 512 bytes and includes space reserved beyond the end of the file,
    // which st_size does not show.
    EXPECT_LE(uint64_t(status.st_blocks) * 512, most_reserved);
    // SIGKILL cannot be caught, so deferrow has no chance to give back its reservation or remove
    // the file.
    ASSERT_EQ(0, kill(pid, SIGKILL));
    // Waits until the process is gone, so that the figures read below are final. feed is closed
    // after that, because closing it earlier would look like the end of the archive.
    wait_for_program(pid);
    close(feed);
    ASSERT_EQ(0, stat((dir / "a").c_str(), &status));
    EXPECT_EQ(uint64_t{block_size}, uint64_t(status.st_size));
    EXPECT_LE(uint64_t(status.st_blocks) * 512, most_reserved);
}

// The order of steps gives the test its meaning: start deferrow, feed one block, wait until it is
// in the file, then interrupt. An earlier signal could arrive before the file exists, and a closed
// feed would let the run end by itself.
TEST(interruption, removes_the_file_being_written_and_nothing_else)
{
    // The test's own writes to a FIFO whose reader died must not end it.
    void (*previous_sigpipe)(int) = signal(SIGPIPE, SIG_IGN);
    // Three blocks are announced and at most two are sent, so the file is still being written when
    // the interruption comes.
    const uint32_t size = 3 * block_size;
    const bytes block = random_bytes(block_size, 12);
    for (const interruption_case& c : interruption_cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        // Holds the standard error file, which would otherwise turn up among the extracted files.
        scratch_dir capture;
        std::string fifo = dir / archive_name;
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        int out[2];
        // Close-on-exec keeps the read end out of deferrow. If the program held a copy, closing
        // the test's end would not break the pipe and no SIGPIPE would come.
        ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
        // The loop below reads while it polls; on an empty pipe a blocking read would hang there.
        ASSERT_EQ(0, fcntl(out[0], F_SETFL, O_NONBLOCK));  // the test's end
        int err = open((capture / "err").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(err, 0);
        int pid = start_program(DEFERROW_PATH, {archive_name}, dir.path,
                                out[1], err);
        // deferrow has its own copy of this end as standard output, and the test does not write to
        // it.
        close(out[1]);
        close(err);
        int feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        // The damaged block carries 1 in place of its real checksum. As a stored chunk it is
        // written to the file first and found wrong afterwards, so it has the same size in the
        // file as a good one.
        bytes first = c.damaged_block
                          ? raw_chunk(chunk_id_data, method_stored, block, 1,
                                      block_size)
                          : stored_chunk(block);
        ASSERT_TRUE(write_all(feed, joined({signature_bytes(),
                                            file_entry_chunk(size, "a"),
                                            first})));
        // The block is in the file, and for a damaged one the file is
        // closed: the checksum line comes after that.
        std::string screen;
        // Each turn also takes what deferrow has printed. The size of the file is not enough for
        // the damaged row, because the block reaches the file before the error does.
        ASSERT_TRUE(eventually([&] {
            char piece[4096];
            ssize_t n = read(out[0], piece, sizeof piece);
            if (n > 0)
                screen.append(piece, static_cast<size_t>(n));
            return read_file(dir / "a").size() == block_size &&
                   (!c.damaged_block ||
                    screen.find("Expecting") != std::string::npos);
        }));
        if (c.name_taken_over) {
            // deferrow still has the renamed file open, while the name now belongs to another
            // file. Removing by name without checking which file it is would delete the wrong one.
            ASSERT_EQ(0, rename((dir / "a").c_str(), (dir / "moved").c_str()));
            write_file(dir / "a", "another file");
        }
        if (c.signal_number != 0) {
            ASSERT_EQ(0, kill(pid, c.signal_number));
        } else {
            close(out[0]);
            // Marks the descriptor as closed, so that it is not closed a second time below.
            out[0] = -1;
            // Gives deferrow a reason to print progress, and that write meets the closed pipe. The
            // result is not checked: deferrow may exit before it has read the whole block, and
            // then this write fails.
            write_all(feed, stored_chunk(block));
        }
        // 255 stands for the exit status -1. The signal is thus handled and turned into an
        // ordinary failure.
        EXPECT_EQ(255, wait_for_program(pid));
        // Kept open until deferrow has exited, so that the interruption ended the run and not the
        // end of the archive.
        close(feed);
        if (out[0] >= 0)
            close(out[0]);
        EXPECT_EQ("", text_of(read_file(capture / "err")));
        // Stays empty for the plain rows: the unfinished file must be gone.
        file_map expected;
        if (c.damaged_block)
            expected["a"] = text_of(block);
        if (c.name_taken_over) {
            expected["a"] = "another file";
            // The renamed file is no longer found under the name deferrow gave it, so it stays
            // with the block already written.
            expected["moved"] = text_of(block);
        }
        EXPECT_EQ(expected, files_in(dir.path));
    }
    // Puts back the handling that was in place before, for the tests that run later in this
    // process.
    signal(SIGPIPE, previous_sigpipe);
}

}  // namespace
#endif
