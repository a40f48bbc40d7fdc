// ravelin's jobs called directly: its archives equal ferrow's byte for
// byte, long inputs are cut into members that every reader reads and that
// ravelin joins again, and an archive of several names is refused.
#include "programs/ravelin/jobs.h"
#include "ravelin/archive.h"
#include "ravelin/block.h"
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Owns a file descriptor until its scope ends, so a helper can return from any point without
// leaking it. Here it is only a local and is never copied, since two copies would close the same
// number twice.
struct descriptor {
    int fd;
    explicit descriptor(int value) : fd(value) {}
    ~descriptor()
    {
        // open gives -1 on failure, and there is then nothing to close.
        if (fd >= 0)
            close(fd);
    }
};

int open_read(const std::string& path)
{
    return open(path.c_str(), O_RDONLY);
}

int open_write(const std::string& path)
{
    // O_TRUNC matters because pack and unpack reuse their file names within one directory: without
    // it a shorter result would keep the tail of a longer earlier one.
    return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
}

// The archive compress_descriptor writes of data stored as name: from a
// file (size known) or through a pipe (size unknown) into a file.
bytes pack(const scratch_dir& dir, const bytes& data, const compress_job& job,
           bool through_pipe, job_result* result)
{
    std::string input = dir / "input.bin", output = dir / "output.frw";
    write_file(input, data);
    descriptor out(open_write(output));
    bool ok;
    if (!through_pipe) {
        descriptor in(open_read(input));
        ok = compress_descriptor(in.fd, static_cast<int64_t>(data.size()),
                                 out.fd, job, nullptr, result);
    } else {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        // A pipe holds a limited amount, so writing all the data before compressing could block
        // with nobody reading. The feeder thread writes while compress_descriptor reads.
        std::thread feeder([&] {
            size_t done = 0;
            while (done < data.size()) {
                // A write may take fewer bytes than it is offered, so done advances by what was
                // really written: 100000 bytes go as 40000, 40000 and 20000 when each write is
                // taken whole.
                ssize_t n = write(ends[1], data.data() + done,
                                  std::min<size_t>(data.size() - done, 40000));
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            // Closing the write end is what gives the reader its end of input; with the size
            // unknown, the job has no other sign that the data is over.
            close(ends[1]);
        });
        ok = compress_descriptor(ends[0], -1, out.fd, job, nullptr, result);
        // The thread uses data and ends by reference, so it must finish before they go. Joining
        // before the read end closes also keeps a late write from raising SIGPIPE.
        feeder.join();
        close(ends[0]);
    }
    EXPECT_TRUE(ok) << result->reason;
    return read_file(output);
}

// The file of the archive as ravelin -d gives it back, or the reason.
bool unpack(const scratch_dir& dir, const bytes& archive, bytes* data,
            archive_summary* summary, std::string* reason)
{
    std::string input = dir / "unpack.frw", output = dir / "unpacked";
    write_file(input, archive);
    descriptor in(open_read(input));
    descriptor out(open_write(output));
    decompress_job job;
    job.out_fd = out.fd;
    job_result result;
    // The reason and the output file are handed back whether or not the job succeeds; callers that
    // expect a refusal look at the reason.
    bool ok = decompress_descriptor(in.fd, job, nullptr, summary, &result);
    *reason = result.reason;
    *data = read_file(output);
    return ok;
}

// The stored name and size of every file entry, member by member, as
// every reader sees them.
std::vector<std::pair<std::string, uint32_t>> entries(const bytes& archive)
{
    std::vector<std::pair<std::string, uint32_t>> found;
    ravelin_source* source = nullptr;
    ravelin_reader* reader = nullptr;
    EXPECT_EQ(ravelin_source_from_memory(archive.data(), archive.size(),
                                         &source),
              RAVELIN_OK);
    EXPECT_EQ(ravelin_reader_create(nullptr, source, &reader), RAVELIN_OK);
    ravelin_event event;
    ravelin_status status;
    uint32_t members = 0;
    // A damage event comes with the status RAVELIN_OK, so it does not end the loop and needs its
    // own check. Any other status does end it, and the check after the loop accepts RAVELIN_END
    // alone.
    while ((status = ravelin_reader_next(reader, &event)) == RAVELIN_OK) {
        EXPECT_NE(event.kind, RAVELIN_EVENT_DAMAGE);
        if (event.kind == RAVELIN_EVENT_MEMBER)
            ++members;
        if (event.kind == RAVELIN_EVENT_FILE) {
            found.emplace_back(std::string(event.name, event.name_length),
                               event.file_size);
            // Holds only while each member event brings exactly one file event: the second file
            // must come when members is 2.
            EXPECT_EQ(members, found.size()) << "one file a member";
        }
    }
    EXPECT_EQ(status, RAVELIN_END);
    // The reader was made over the source, so it is freed first.
    ravelin_reader_free(reader);
    ravelin_source_free(source);
    return found;
}

TEST(RavelinJobs, ArchiveEqualsFerrowsForEveryLevelThreadCountAndInput)
{
    scratch_dir dir;
    // Five whole blocks and a short last one, so that four threads have several blocks to share
    // and the final block is not full.
    bytes data = text_like_bytes(5 * RAVELIN_BLOCK_SIZE + 1234, 7);
    write_file(dir / "sample.bin", data);
    const char* levels[] = {"--fast", "-1", "-2", "-3", "-9"};
    const int level_values[] = {RAVELIN_LEVEL_FAST, 1, 2, 3, 9};
    for (int l = 0; l < 5; ++l) {
        for (uint32_t threads : {1u, 4u}) {
            std::string t = std::to_string(threads);
            run_result made =
                run_program(FERROW_PATH, {"-q", levels[l], "-T", t,
                                          "sample.bin", "ferrow.frw"},
                            dir.path);
            ASSERT_EQ(made.exit_status, 0) << made.err;
            bytes expected = read_file(dir / "ferrow.frw");
            compress_job job;
            job.level = level_values[l];
            job.threads = threads;
            // The name is stored in the archive, so it must be the one ferrow was given for the
            // bytes to be equal.
            job.name = "sample.bin";
            for (bool through_pipe : {false, true}) {
                job_result result;
                EXPECT_EQ(pack(dir, data, job, through_pipe, &result),
                          expected)
                    << levels[l] << " -T" << t << (through_pipe ? " pipe" : "");
                EXPECT_EQ(result.members, 1u);
                EXPECT_EQ(result.bytes_in, data.size());
                EXPECT_EQ(result.bytes_out, expected.size());
            }
        }
    }
}

// Members of 3 blocks once the input reaches 3 blocks and one more: the
// cuts of a 2 GiB input at a size a test can take. Each row: the input's
// size, the members' stored sizes.
TEST(RavelinJobs, LongInputsAreCutIntoMembersThatJoinAgain)
{
    const uint32_t b = RAVELIN_BLOCK_SIZE;
    compress_job job;
    job.name = "long.bin";
    job.member_size = 3 * b;
    // The threshold is held against the whole input, not against what is left: 6 * b + 5 leaves 3
    // * b + 5 after its first member, below 4 * b, and is still cut again, while an input of 3 * b
    // + 1 stays whole.
    job.threshold = 4 * b;
    struct row {
        uint32_t size;
        std::vector<uint32_t> members;
    } rows[] = {
        {0, {0}},
        {3 * b, {3 * b}},
        {3 * b + 1, {3 * b + 1}},
        {4 * b - 1, {4 * b - 1}},  // below the threshold: one member
        {4 * b, {3 * b, b}},
        {6 * b, {3 * b, 3 * b}},
        {6 * b + 5, {3 * b, 3 * b, 5}},
        {10 * b, {3 * b, 3 * b, 3 * b, b}},
    };
    scratch_dir dir;
    for (const row& r : rows) {
        bytes data = text_like_bytes(r.size, r.size);
        for (bool through_pipe : {false, true}) {
            SCOPED_TRACE(std::to_string(r.size) +
                         (through_pipe ? " through a pipe" : " from a file"));
            job_result result;
            bytes archive = pack(dir, data, job, through_pipe, &result);
            auto found = entries(archive);
            // Ends the test on a wrong count, since the loop below uses the same index for
            // r.members.
            ASSERT_EQ(found.size(), r.members.size());
            for (size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].first, "long.bin");
                EXPECT_EQ(found[i].second, r.members[i]);
            }
            EXPECT_EQ(result.members, r.members.size());
            bytes back;
            archive_summary summary;
            std::string reason;
            EXPECT_TRUE(unpack(dir, archive, &back, &summary, &reason))
                << reason;
            EXPECT_EQ(back, data);
            EXPECT_EQ(summary.members, r.members.size());
            EXPECT_EQ(summary.stored_bytes, r.size);
            // deferrow -c joins them too.
            write_file(dir / "joined.frw", archive);
            // With -c the data comes on standard output, so it is compared from joined.out and no
            // unpacked file is read.
            run_result joined =
                run_program(DEFERROW_PATH, {"-q", "-c", "joined.frw"},
                            dir.path);
            EXPECT_EQ(joined.exit_status, 0) << joined.err;
            EXPECT_EQ(to_bytes(joined.out), data);
        }
    }
}

TEST(RavelinJobs, AnArchiveOfSeveralNamesIsRefusedOneOfOneNameJoined)
{
    scratch_dir dir;
    bytes a = text_like_bytes(70000, 1), b = text_like_bytes(100, 2);
    compress_job job;
    job.name = "a";
    job_result result;
    bytes first = pack(dir, a, job, false, &result);
    // The same name with other data. The archive called other holds this same data under a second
    // name, so the name alone decides between joining and refusal.
    bytes again = pack(dir, b, job, false, &result);
    job.name = "b";
    bytes other = pack(dir, b, job, false, &result);

    bytes joined = first;
    // An archive appended whole to another, signature included, is read as a further member.
    joined.insert(joined.end(), again.begin(), again.end());
    bytes back;
    archive_summary summary;
    std::string reason;
    EXPECT_TRUE(unpack(dir, joined, &back, &summary, &reason)) << reason;
    bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(summary.name, "a");

    bytes mixed = first;
    mixed.insert(mixed.end(), other.begin(), other.end());
    EXPECT_FALSE(unpack(dir, mixed, &back, &summary, &reason));
    EXPECT_NE(reason.find("several files ('a' and 'b')"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("deferrow"), std::string::npos) << reason;

    // Damage is reported, never given back as data.
    bytes damaged = first;
    // One bit changes in the middle and the length stays; the cut copy below loses its last three
    // bytes instead.
    damaged[damaged.size() / 2] ^= 0x40;
    EXPECT_FALSE(unpack(dir, damaged, &back, &summary, &reason));
    EXPECT_NE(reason.find("damaged archive"), std::string::npos) << reason;
    bytes cut(first.begin(), first.end() - 3);
    EXPECT_FALSE(unpack(dir, cut, &back, &summary, &reason));
}

// The command line's words, parsed: combined short options, values
// attached or apart, long forms; usage errors give 2.
TEST(RavelinJobs, CommandLineWords)
{
    // Level 2 and thread count 0 are what a line without those options gives. In -9T4 the 9 sets
    // the level and T takes the rest, 4; after -- the word -d is an operand, so the mode stays
    // mode_compress.
    struct row {
        std::vector<const char*> words;
        int status;  // -1: the run goes on
        ravelin_mode mode;
        int level;
        uint32_t threads;
        bool to_stdout;
    } rows[] = {
        {{"a"}, -1, mode_compress, 2, 0, false},
        {{"-dc", "a.frw"}, -1, mode_decompress, 2, 0, true},
        {{"-9T4", "a"}, -1, mode_compress, 9, 4, false},
        {{"-T", "3", "a"}, -1, mode_compress, 2, 3, false},
        {{"--threads=5", "-1", "a"}, -1, mode_compress, 1, 5, false},
        {{"--threads", "6", "--fast"}, -1, mode_compress, RAVELIN_LEVEL_FAST,
         6, false},
        {{"-tq", "a.frw"}, -1, mode_test, 2, 0, false},
        {{"--list", "a.frw"}, -1, mode_list, 2, 0, false},
        {{"--", "-d"}, -1, mode_compress, 2, 0, false},
        {{"-x"}, exit_usage, mode_compress, 2, 0, false},
        {{"-T"}, exit_usage, mode_compress, 2, 0, false},
        {{"-T257", "a"}, exit_usage, mode_compress, 2, 0, false},
        {{"-0", "a"}, exit_usage, mode_compress, 2, 0, false},
        {{"-12", "a"}, exit_usage, mode_compress, 2, 0, false},
        {{"--nonsense"}, exit_usage, mode_compress, 2, 0, false},
        {{"-o", "x", "a", "b"}, exit_usage, mode_compress, 2, 0, false},
        {{"-c", "-o", "x", "a"}, exit_usage, mode_compress, 2, 0, false},
        {{"-b"}, exit_usage, mode_benchmark, 2, 0, false},
    };
    for (const row& r : rows) {
        std::vector<char*> argv = {const_cast<char*>("ravelin")};
        for (const char* word : r.words)
            argv.push_back(const_cast<char*>(word));
        // The list ends in a null pointer as main's does, and the count leaves it out: for the
        // single word a, argv has three entries and the count passed is 2.
        argv.push_back(nullptr);
        ravelin_settings settings;
        std::string shown;
        for (const char* word : r.words)
            shown += std::string(word) + " ";
        int status = -2;
        testing::internal::CaptureStderr();
        status = parse_command_line(static_cast<int>(argv.size() - 1),
                                    argv.data(), &settings);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, r.status) << shown;
        // A refused line leaves the loop body here, so the mode, level and other settings in its
        // row are not compared.
        if (status != -1) {
            EXPECT_NE(err.find("Try 'ravelin --help'"), std::string::npos)
                << shown;
            continue;
        }
        EXPECT_EQ(err, "") << shown;
        EXPECT_EQ(settings.mode, r.mode) << shown;
        EXPECT_EQ(settings.level, r.level) << shown;
        EXPECT_EQ(settings.threads, r.threads) << shown;
        EXPECT_EQ(settings.to_stdout, r.to_stdout) << shown;
    }
}

}  // namespace
