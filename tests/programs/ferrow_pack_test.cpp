// The archive writer, run through the ferrow program: the archive's bytes,
// the progress line and the saving, the stored name, and what a failed,
// interrupted or concurrent run leaves behind.
#include "lib/archive/chunks.h"
#include "lib/codec/codec.h"
#include "programs/common/progress.h"
#include "programs/ferrow/pack.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"
#include "ravelin/archive.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The library's internals that this file uses.
using namespace ravelin;

namespace fs = std::filesystem;

namespace {

const std::string dots = std::string(50, '.');
const std::string all_marks = std::string(50, '#');

// Standard output up to the marks: the name field, the dots, "]\r" and the
// name field again.
std::string progress_start(const std::string& field)
{
    return field + dots + "]\r" + field;
}

std::string saving_text(uint32_t total_read, uint32_t total_written)
{
    int saved = saving_tenths(total_read, total_written);
    if (saved < 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%2d.%d%% saved", saved / 10, saved % 10);
    return text;
}

bytes file_entry_payload(uint32_t file_size, const std::string& name)
{
    bytes payload(10, 0);
    store_le32(payload.data(), file_size);
    store_le16(payload.data() + 8, static_cast<uint32_t>(name.size() + 1));
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    return payload;
}

// Checks an archive chunk by chunk against the file it was made of: the
// signature, the file entry, then one data chunk for every 65536 bytes,
// stored below 32 bytes and compressed at level from 32 bytes on, each
// under the checksum of its payload.
void expect_archive_of(const bytes& archive, uint32_t file_size,
                       const std::string& name, const bytes& data, int level)
{
    ASSERT_GE(archive.size(), 8u);
    EXPECT_EQ(signature_bytes(), bytes(archive.begin(), archive.begin() + 8));
    size_t at = 8;
    size_t block_start = 0;
    bool entry_seen = false;
    while (at < archive.size()) {
        ASSERT_GE(archive.size() - at, chunk_header_size) << "at " << at;
        chunk_header h = decode_chunk_header(archive.data() + at);
        at += chunk_header_size;
        ASSERT_GE(archive.size() - at, h.payload_size) << "at " << at;
        bytes payload(archive.begin() + at,
                      archive.begin() + at + h.payload_size);
        at += h.payload_size;
        EXPECT_EQ(adler32_accumulate(1, payload.data(),
                                     static_cast<int32_t>(payload.size())),
                  h.payload_checksum);
        if (!entry_seen) {
            EXPECT_EQ(chunk_id_file_entry, h.chunk_id);
            EXPECT_EQ(0u, h.chunk_options);
            EXPECT_EQ(0u, h.chunk_extra);
            EXPECT_EQ(file_entry_payload(file_size, name), payload);
            entry_seen = true;
            continue;
        }
        size_t n = std::min<size_t>(block_size, data.size() - block_start);
        ASSERT_GT(n, 0u) << "a data chunk past the end of the data";
        bytes block(data.begin() + block_start, data.begin() + block_start + n);
        block_start += n;
        EXPECT_EQ(chunk_id_data, h.chunk_id);
        EXPECT_EQ(n, h.chunk_extra);
        if (n < 32) {
            EXPECT_EQ(method_stored, h.chunk_options);
            EXPECT_EQ(block, payload);
            continue;
        }
        EXPECT_EQ(method_compressed, h.chunk_options);
        ASSERT_FALSE(payload.empty());
        EXPECT_EQ(level - 1, payload[0] >> 5) << "level marker";
        bytes expanded(n);
        EXPECT_EQ(static_cast<int32_t>(n),
                  decompress_block(payload.data(),
                                   static_cast<uint32_t>(payload.size()),
                                   expanded.data(),
                                   static_cast<uint32_t>(n)));
        EXPECT_TRUE(expanded == block) << "block at " << block_start - n;
    }
    EXPECT_TRUE(entry_seen);
    EXPECT_EQ(data.size(), block_start) << "data chunks missing";
}

run_result pack(const scratch_dir& dir, const std::vector<std::string>& args)
{
    run_result run = run_program(FERROW_PATH, args, dir.path);
    EXPECT_EQ("", run.err);
    return run;
}

// Names of every file below root (with '/' between directories) and the
// bytes of the regular ones; a link, a FIFO or a device counts with none.
std::map<std::string, bytes> files_below(const std::string& root)
{
    std::map<std::string, bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        fs::file_type type = entry.symlink_status().type();
        if (type != fs::file_type::directory)
            files[entry.path().lexically_relative(root).generic_string()] =
                type == fs::file_type::regular
                    ? read_file(entry.path().string())
                    : bytes{};
    }
    return files;
}

}  // namespace

TEST(archive_writer, worked_archives_byte_for_byte)
{
    struct worked_case {
        std::string content;
        bytes archive;
        std::string out;
    };
    const std::string field = "a               [";
    const worked_case cases[] = {
        {"",
         {0x89, 0x46, 0x52, 0x57, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0x00, 0x00,
          0x00, 0x0C, 0x00, 0x00, 0x00, 0x64, 0x00, 0xD6, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
          0x00, 0x61, 0x00},
         progress_start(field) + "] \n"},
        {"abc",
         {0x89, 0x46, 0x52, 0x57, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0x00, 0x00,
          0x00, 0x0C, 0x00, 0x00, 0x00, 0x67, 0x00, 0xFA, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
          0x00, 0x61, 0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
          0x27, 0x01, 0x4D, 0x02, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63},
         progress_start(field) + all_marks + "] \n"},
    };
    for (const worked_case& c : cases) {
        scratch_dir dir;
        write_file(dir / "a", c.content);
        run_result run = pack(dir, {"a", "a.frw"});
        EXPECT_EQ(0, run.exit_status);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ(c.archive, read_file(dir / "a.frw"));
    }
}

TEST(archive_writer, blocks_stored_below_32_bytes_and_compressed_from_32_on)
{
    struct layout_case {
        size_t size;
        bool text;   // text-like bytes shrink, random ones do not
        int level;
        bool saves;  // the archive is smaller than the input
    };
    const layout_case cases[] = {
        {31, false, 2, false},        {32, false, 2, false},
        {32, true, 1, false},         {65536 + 5, false, 2, false},
        {65536 + 40, true, 1, true},  {131072, true, 2, true},
        {200000, true, 2, true},
        {1200000, true, 1, true},     // above 1048575 bytes
        {1200000, false, 2, false},
    };
    const std::string field = "in              [";
    for (const layout_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes at level " +
                     std::to_string(c.level));
        scratch_dir dir;
        bytes data = c.text ? text_like_bytes(c.size, 3)
                            : random_bytes(c.size, 3);
        write_file(dir / "in", data);
        run_result run =
            pack(dir, {c.level == 1 ? "-1" : "-2", "in", "in.frw"});
        EXPECT_EQ(0, run.exit_status);
        bytes archive = read_file(dir / "in.frw");
        expect_archive_of(archive, static_cast<uint32_t>(c.size), "in", data,
                          c.level);

        uint32_t total_written = static_cast<uint32_t>(archive.size() - 8);
        std::string saving =
            saving_text(static_cast<uint32_t>(c.size), total_written);
        EXPECT_EQ(c.saves, !saving.empty());
        EXPECT_EQ(progress_start(field) + all_marks + "] " + saving + "\n",
                  run.out);
    }
}

TEST(archive_writer, stored_name_is_the_text_after_the_last_backslash)
{
#ifdef _WIN32
    GTEST_SKIP() << "backslashes separate directories on Windows; "
                    "backslash_paths_on_windows covers them there";
#else
    struct name_case {
        std::string path;  // created below the scratch directory
        std::string name;
        std::string field;
    };
    // Backslashes are ordinary file name characters here, so each of these
    // paths is one file in the directory, or one in a subdirectory for '/'.
    const name_case cases[] = {
        {"abcdefghijklmno", "abcdefghijklmno", "abcdefghijklmno ["},
        {"abcdefghijklmnop", "abcdefghijklmnop", "abcdefghijklm.. ["},
        {"c:\\dir\\sub\\file.txt", "file.txt", "file.txt        ["},
        {"dir\\0123456789abcdef", "0123456789abcdef", "0123456789abc.. ["},
        {"sub/file.txt", "sub/file.txt", "sub/file.txt    ["},
        {"sub/x\\y:z", "y:z", "y:z             ["},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.path);
        scratch_dir dir;
        std::filesystem::create_directory(dir / "sub");
        write_file(dir / c.path, "xyz");
        run_result run = pack(dir, {c.path, "out.frw"});
        EXPECT_EQ(0, run.exit_status);
        EXPECT_EQ(progress_start(c.field) + all_marks + "] \n", run.out);
        expect_archive_of(read_file(dir / "out.frw"), 3, c.name,
                          to_bytes("xyz"), 2);
    }
#endif
}

TEST(archive_writer, stored_names_that_deferrow_can_create)
{
    struct name_case {
        const char* path;
        const char* name;
        bool extracts;
    };
    // deferrow cuts a stored name after its last slash or backslash; what
    // remains must name a file.
    const name_case cases[] = {
        {"file.txt", "file.txt", true},
        {"c:\\dir\\file.txt", "file.txt", true},
        {"dir/file.txt", "dir/file.txt", true},
        {"..x", "..x", true},
        {"x\\...", "...", true},
        {"d\\e\\", "e\\", false},
        {"notes\\", "notes\\", false},
        {"\\", "\\", false},
        {"x\\.", ".", false},
        {"x\\..", "..", false},
        {"dir/.", "dir/.", false},
        {"dir/..", "dir/..", false},
        {"x\\y/", "y/", false},
    };
    for (const name_case& c : cases) {
        EXPECT_STREQ(c.name, ravelin_stored_name(c.path)) << c.path;
        EXPECT_EQ(c.extracts, ravelin_name_extracts(ravelin_stored_name(c.path)))
            << c.path;
    }
}

TEST(archive_writer, windows_paths_store_their_last_component)
{
#ifndef _WIN32
    GTEST_SKIP() << "backslashes separate directories only on Windows";
#else
    struct path_case {
        std::string path;  // below the scratch directory; "\\" is a separator
        bool absolute;     // passed with the scratch directory before it
        std::string name;  // stored in the archive
        std::string field;
        std::string extracted;  // the file that deferrow writes
    };
    const path_case cases[] = {
        {"dir\\sub\\file.txt", true, "file.txt", "file.txt        [",
         "file.txt"},
        {"dir\\sub\\file.txt", false, "file.txt", "file.txt        [",
         "file.txt"},
        {"dir\\0123456789abcdef", false, "0123456789abcdef",
         "0123456789abc.. [", "0123456789abcdef"},
        // '/' separates on Windows too, but the stored name keeps it; the
        // unpacker then drops what comes before it.
        {"dir/sub/file.txt", false, "dir/sub/file.txt", "dir/sub/file... [",
         "file.txt"},
        {"dir\\sub/file.txt", true, "sub/file.txt", "sub/file.txt    [",
         "file.txt"},
        {"abcdefghijklmno", true, "abcdefghijklmno", "abcdefghijklmno [",
         "abcdefghijklmno"},
        {"dir\\sub\\two words.txt", true, "two words.txt",
         "two words.txt   [", "two words.txt"},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.path + (c.absolute ? " (absolute)" : ""));
        scratch_dir source;
        scratch_dir target;
        std::filesystem::create_directories(source / "dir/sub");
        write_file(source / c.path, "xyz");
        std::string path = c.path;
        if (c.absolute) {
            path = source.path + "\\" + c.path;
            std::replace(path.begin(), path.begin() + source.path.size(), '/',
                         '\\');
            ASSERT_EQ(':', path[1]) << path;  // a drive letter, a backslash
        }
        std::map<std::string, bytes> before = files_below(source.path);
        run_result run = pack(source, {path, target / "out.frw"});
        EXPECT_EQ(0, run.exit_status);
        EXPECT_EQ(progress_start(c.field) + all_marks + "] \n", run.out);
        expect_archive_of(read_file(target / "out.frw"), 3, c.name,
                          to_bytes("xyz"), 2);

        run_result unpacked = run_program(DEFERROW_PATH, {"out.frw"},
                                          target.path);
        EXPECT_EQ(0, unpacked.exit_status) << unpacked.out;
        EXPECT_EQ("", unpacked.err);
        std::map<std::string, bytes> expected = {
            {c.extracted, to_bytes("xyz")},
            {"out.frw", read_file(target / "out.frw")}};
        EXPECT_EQ(expected, files_below(target.path));
        EXPECT_EQ(before, files_below(source.path));
    }
#endif
}

TEST(archive_writer, saving_in_tenths_of_a_percent)
{
    struct saving_case {
        uint32_t total_read;
        uint32_t total_written;
        int saved;
        const char* text;
    };
    const saving_case cases[] = {
        {100000, 45678, 544, "54.4% saved"},
        {2000000, 1234567, 383, "38.3% saved"},  // shifted by 8
        {1000, 995, 5, " 0.5% saved"},
        {10, 0, 1000, "100.0% saved"},
        {1048575, 1048574, 1, " 0.1% saved"},  // the largest unshifted
        {1048831, 1048830, 0, " 0.0% saved"},  // shifted: both 4096
        // past 1 GiB the shifted product exceeds 32 bits and must not wrap
        {2000000000, 1500000000, 250, "25.0% saved"},
        {100, 100, -1, ""},
        {100, 101, -1, ""},
        {0, 27, -1, ""},
    };
    for (const saving_case& c : cases) {
        EXPECT_EQ(c.saved, saving_tenths(c.total_read, c.total_written))
            << c.total_read << " " << c.total_written;
        EXPECT_EQ(c.text, saving_text(c.total_read, c.total_written));
    }
}

TEST(archive_writer, input_that_grows_after_measuring_at_zero_bytes)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs /proc/self/environ, which measures 0 bytes "
                    "and then yields data";
#else
    // /proc/self/environ measures 0 bytes and then yields the environment.
    const std::string path = "/proc/self/environ";
    if (!path_exists(path))
        GTEST_SKIP() << "no " << path << " here";
    ASSERT_EQ(0, setenv("FERROW_GROWTH_MARKER", "1", 1));  // never empty
    scratch_dir dir;
    write_file(dir / "out.frw", "earlier archive");
    run_result run = pack(dir, {path, "out.frw"});
    EXPECT_EQ(255, run.exit_status);
    EXPECT_EQ(progress_start("/proc/self/en.. [") +
                  "\nError: reading /proc/self/environ failed!\n",
              run.out);
    // The earlier output is left as it was, and nothing else stays.
    EXPECT_EQ((std::map<std::string, bytes>{
                  {"out.frw", to_bytes("earlier archive")}}),
              files_below(dir.path));
#endif
}

TEST(archive_writer, input_that_yields_fewer_bytes_than_measured)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a sysfs file that is shorter than its size and "
                    "a symbolic link to it";
#else
    // A sysfs attribute measures a whole page but holds a short text.
    const std::string source = "/sys/devices/system/cpu/online";
    struct stat status;
    bytes content = read_file(source);
    if (stat(source.c_str(), &status) != 0 || content.empty() ||
        static_cast<size_t>(status.st_size) <= content.size() ||
        content.size() >= 32 || status.st_size > 65536)
        GTEST_SKIP() << source << " does not shrink when read here";

    scratch_dir dir;
    ASSERT_EQ(0, symlink(source.c_str(), (dir / "cpu\\online").c_str()));
    run_result run = pack(dir, {"cpu\\online", "out.frw"});
    EXPECT_EQ(255, run.exit_status);
    uint32_t marks = progress_target(static_cast<uint32_t>(content.size()),
                                     static_cast<uint32_t>(status.st_size));
    EXPECT_EQ(progress_start("online          [") + std::string(marks, '#') +
                  "\nError: reading cpu\\online failed!\n",
              run.out);
    // No output is left behind: only the link remains.
    EXPECT_EQ((std::map<std::string, bytes>{{"cpu\\online", {}}}),
              files_below(dir.path));
#endif
}

TEST(archive_writer, failed_write_stops_at_once)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full";
#else
    // /dev/full takes the open and fails every write that reaches it; a
    // block of random bytes passes the stream's buffer at once.
    scratch_dir dir;
    write_file(dir / "in", random_bytes(200000, 5));
    run_result run = pack(dir, {"in", "/dev/full"});
    EXPECT_EQ(255, run.exit_status);
    const std::string start = progress_start("in              [");
    const std::string error = "\nError: writing /dev/full failed!\n";
    ASSERT_GE(run.out.size(), start.size() + error.size());
    EXPECT_EQ(start, run.out.substr(0, start.size()));
    std::string marks = run.out.substr(
        start.size(), run.out.size() - start.size() - error.size());
    EXPECT_EQ(std::string(16, '#'), marks) << "marks of the first block only";
    EXPECT_EQ(error, run.out.substr(run.out.size() - error.size()));
#endif
}

TEST(archive_writer, output_that_is_no_regular_file_is_written_in_place)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/null and a FIFO";
#else
    scratch_dir dir;
    write_file(dir / "a", "abc");
    bytes archive = (pack(dir, {"a", "a.frw"}), read_file(dir / "a.frw"));
    const std::string out = progress_start("a               [") + all_marks +
                            "] \n";

    // A rename over /dev/null would leave a regular file in its place.
    struct stat before;
    struct stat after;
    ASSERT_EQ(0, stat("/dev/null", &before));
    run_result run = pack(dir, {"a", "/dev/null"});
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ(out, run.out);
    ASSERT_EQ(0, stat("/dev/null", &after));
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(before.st_rdev, after.st_rdev);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A FIFO passes the archive on to its reader and stays a FIFO.
    ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
    bytes received;
    std::thread reader([&] { received = read_file(dir / "fifo"); });
    run = pack(dir, {"a", "fifo"});
    reader.join();
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ(out, run.out);
    EXPECT_EQ(archive, received);
    EXPECT_EQ((std::map<std::string, bytes>{
                  {"a", to_bytes("abc")}, {"a.frw", archive}, {"fifo", {}}}),
              files_below(dir.path));
#endif
}

TEST(archive_writer, permissions_and_time_of_a_new_and_of_a_replaced_archive)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits";
#else
    scratch_dir dir;
    write_file(dir / "in", "xyz");
    // The input's permission bits and modification time, to the
    // nanosecond; its set-group-ID bit is not passed on.
    ASSERT_EQ(0, chmod((dir / "in").c_str(), 02640));
    const struct timespec input_times[2] = {{0, UTIME_OMIT},
                                            {1234567890, 123456789}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "in").c_str(), input_times, 0));
    struct stat status;
    auto mode_of = [&](const std::string& name) {
        EXPECT_EQ(0, stat((dir / name).c_str(), &status)) << name;
        return status.st_mode & 07777;
    };
    auto expect_input_stamp = [&](const std::string& name) {
        EXPECT_EQ(0640u, mode_of(name)) << name;
        EXPECT_EQ(1234567890, status.st_mtim.tv_sec) << name;
        EXPECT_EQ(123456789, status.st_mtim.tv_nsec) << name;
    };

    // A new archive: whatever the umask.
    mode_t previous_mask = umask(077);
    run_result run = pack(dir, {"in", "new.frw"});
    umask(previous_mask);
    EXPECT_EQ(0, run.exit_status);
    expect_input_stamp("new.frw");
    bytes archive = read_file(dir / "new.frw");

    // A replaced one too. The rename replaces the name: another hard link
    // to the earlier file keeps the earlier bytes and bits.
    write_file(dir / "old.frw", "earlier archive");
    ASSERT_EQ(0, chmod((dir / "old.frw").c_str(), 0604));
    ASSERT_EQ(0, link((dir / "old.frw").c_str(), (dir / "other").c_str()));
    run = pack(dir, {"in", "old.frw"});
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ(archive, read_file(dir / "old.frw"));
    expect_input_stamp("old.frw");
    EXPECT_EQ(to_bytes("earlier archive"), read_file(dir / "other"));
    EXPECT_EQ(0604u, mode_of("other"));

    // One that may not be written is refused as before, although the
    // directory would allow the rename (a privileged user may write it).
    write_file(dir / "locked.frw", "earlier archive");
    ASSERT_EQ(0, chmod((dir / "locked.frw").c_str(), 0444));
    run = pack(dir, {"in", "locked.frw"});
    if (access((dir / "locked.frw").c_str(), W_OK) == 0) {
        EXPECT_EQ(0, run.exit_status);
        EXPECT_EQ(archive, read_file(dir / "locked.frw"));
        expect_input_stamp("locked.frw");
    } else {
        EXPECT_EQ(255, run.exit_status);
        EXPECT_EQ("Error: could not create locked.frw. Aborted.\n\n", run.out);
        EXPECT_EQ(to_bytes("earlier archive"), read_file(dir / "locked.frw"));
        EXPECT_EQ(0444u, mode_of("locked.frw"));
    }

    // deferrow gives each file it extracts whole the archive's time and
    // its bits less the umask; an archive read from standard input gives
    // nothing.
    ASSERT_EQ(0, chmod((dir / "new.frw").c_str(), 06775));
    ASSERT_TRUE(std::filesystem::remove(dir / "in"));
    previous_mask = umask(022);
    run = run_program(DEFERROW_PATH, {"-q", "new.frw"}, dir.path);
    EXPECT_EQ(0, run.exit_status) << run.err;
    EXPECT_EQ(0755u, mode_of("in"));
    EXPECT_EQ(1234567890, status.st_mtim.tv_sec);
    EXPECT_EQ(123456789, status.st_mtim.tv_nsec);
    ASSERT_TRUE(std::filesystem::remove(dir / "in"));
    run = run_shell_program("\"$@\" < new.frw", DEFERROW_PATH, {"-q", "-"},
                            dir.path);
    EXPECT_EQ(0, run.exit_status) << run.err;
    EXPECT_EQ(0644u, mode_of("in"));
    EXPECT_NE(1234567890, status.st_mtim.tv_sec);
    // Nor does it give anything to a file that did not come out whole.
    ASSERT_TRUE(std::filesystem::remove(dir / "in"));
    write_file(dir / "cut.frw", bytes(archive.begin(), archive.end() - 1));
    ASSERT_EQ(0, chmod((dir / "cut.frw").c_str(), 0755));
    run = run_program(DEFERROW_PATH, {"-q", "cut.frw"}, dir.path);
    umask(previous_mask);
    EXPECT_EQ(255, run.exit_status);
    EXPECT_EQ(to_bytes("xy"), read_file(dir / "in"));
    EXPECT_EQ(0644u, mode_of("in"));
#endif
}

#ifndef _WIN32
namespace {

// A ferrow run (behind the test wrapper) started in dir with its standard
// output on a pipe, which the test reads; ignored is a signal set to be
// ignored in it (0: none).
// With full_pipe the pipe is filled before the start, so that the run
// blocks on the first piece of its progress line, its temporary file
// created, until the test reads.
struct started_run {
    pid_t pid;
    int out;  // the pipe's read end (-1 when it was closed at the start)
};

void fill_pipe(int write_end)
{
    int flags = fcntl(write_end, F_GETFL);
    fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    char filler[4096] = {};
    while (write(write_end, filler, sizeof filler) > 0) {
    }
    // Pipes of 4096-byte pages: the rest of the last one.
    while (write(write_end, filler, 1) > 0) {
    }
    fcntl(write_end, F_SETFL, flags);
}

// What the run's standard output, a pipe, is like when the run starts.
enum class output_pipe { open, full, without_reader };

started_run start_ferrow(const scratch_dir& dir,
                         const std::vector<std::string>& args, int ignored,
                         output_pipe pipe_state)
{
    int pipe_ends[2];
    EXPECT_EQ(0, pipe(pipe_ends));
    if (pipe_state == output_pipe::full)
        fill_pipe(pipe_ends[1]);
    // Closed before the run starts, so that its first write meets no
    // reader however the processes are scheduled.
    if (pipe_state == output_pipe::without_reader) {
        close(pipe_ends[0]);
        pipe_ends[0] = -1;
    }
    std::vector<std::string> words = wrapped_command(FERROW_PATH, args);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (ignored != 0)
            signal(ignored, SIG_IGN);
        dup2(pipe_ends[1], 1);
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(dir.path.c_str()) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    return {pid, pipe_ends[0]};
}

// Reads the run's standard output to its end, then waits for the run.
int exit_status_of(const started_run& run)
{
    char buffer[4096];
    while (read(run.out, buffer, sizeof buffer) > 0) {
    }
    close(run.out);
    int status = 0;
    EXPECT_EQ(run.pid, waitpid(run.pid, &status, 0));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in dir that begin with a dot: temporary files.
std::vector<std::string> hidden_names(const scratch_dir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        if (name[0] == '.')
            names.push_back(name);
    }
    return names;
}

// Waits (up to a minute) until the run has made its temporary file.
std::vector<std::string> wait_for_temporary_file(const scratch_dir& dir)
{
    for (int wait = 0; wait < 60000; ++wait) {
        std::vector<std::string> names = hidden_names(dir);
        if (!names.empty())
            return names;
        usleep(1000);
    }
    return {};
}

}  // namespace
#endif

TEST(archive_writer, interrupting_signal_removes_the_temporary_file)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, kill and POSIX signals";
#else
    scratch_dir dir;
    write_file(dir / "in", random_bytes(200000, 7));
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal_number));
        write_file(dir / "out.frw", "earlier archive");
        started_run run = start_ferrow(dir, {"in", "out.frw"}, 0, output_pipe::full);
        // The archive so far is in a temporary file of its own.
        std::vector<std::string> temporary = wait_for_temporary_file(dir);
        ASSERT_EQ(1u, temporary.size());
        EXPECT_EQ(".out.frw.", temporary[0].substr(0, 9));

        kill(run.pid, signal_number);
        EXPECT_EQ(255, exit_status_of(run));
        EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
        EXPECT_EQ(to_bytes("earlier archive"), read_file(dir / "out.frw"));
    }

    // A signal ignored when ferrow starts (nohup) stays ignored.
    started_run run = start_ferrow(dir, {"in", "out.frw"}, SIGHUP, output_pipe::full);
    ASSERT_EQ(1u, wait_for_temporary_file(dir).size());
    kill(run.pid, SIGHUP);
    EXPECT_EQ(0, exit_status_of(run));
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
    expect_archive_of(read_file(dir / "out.frw"), 200000, "in",
                      random_bytes(200000, 7), 2);
#endif
}

TEST(archive_writer, closed_pipe_on_standard_output_removes_the_temporary_file)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and SIGPIPE";
#else
    // The first piece of the progress line meets a pipe with no reader.
    scratch_dir dir;
    write_file(dir / "in", "xyz");
    write_file(dir / "out.frw", "earlier archive");
    started_run run =
        start_ferrow(dir, {"in", "out.frw"}, 0, output_pipe::without_reader);
    int status = 0;
    ASSERT_EQ(run.pid, waitpid(run.pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(255, WEXITSTATUS(status));
    EXPECT_EQ((std::map<std::string, bytes>{
                  {"in", to_bytes("xyz")},
                  {"out.frw", to_bytes("earlier archive")}}),
              files_below(dir.path));
#endif
}

TEST(archive_writer, two_runs_writing_one_output_never_interleave)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork";
#else
    // Each run writes its own temporary file and renames it whole: the
    // output is one of the two archives, whichever came last.
    scratch_dir dir;
    write_file(dir / "one", text_like_bytes(20000000, 1));
    write_file(dir / "two", text_like_bytes(20000000, 2));
    pack(dir, {"one", "one.frw"});
    pack(dir, {"two", "two.frw"});
    bytes first = read_file(dir / "one.frw");
    bytes second = read_file(dir / "two.frw");
    for (int round = 0; round < 3; ++round) {
        started_run one = start_ferrow(dir, {"one", "out.frw"}, 0, output_pipe::open);
        started_run two = start_ferrow(dir, {"two", "out.frw"}, 0, output_pipe::open);
        EXPECT_EQ(0, exit_status_of(one));
        EXPECT_EQ(0, exit_status_of(two));
        bytes out = read_file(dir / "out.frw");
        EXPECT_TRUE(out == first || out == second) << "round " << round;
        EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
    }
#endif
}
