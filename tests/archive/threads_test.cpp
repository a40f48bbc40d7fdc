// The engine on several threads: the writer gives the sink exactly the
// writes of one thread, byte for byte, for every input and level, and a
// sink that fails at any write sees the same writes and nothing after it;
// the reader hands over exactly the events of one thread.
#include "ravelin/archive.h"
#include "ravelin/block.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

namespace {

const uint32_t thread_counts[] = {1, 2, 3, 8};

// Every write a sink was offered, in order; writes from fail_from on fail.
struct sink_record {
    std::vector<bytes> writes;  // the ones taken
    size_t offered = 0;
    size_t fail_from = SIZE_MAX;
};

int64_t record_write(void* context, const void* data, size_t length)
{
    sink_record* r = static_cast<sink_record*>(context);
    if (r->offered++ >= r->fail_from)
        return -1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    r->writes.emplace_back(p, p + length);
    return static_cast<int64_t>(length);
}

// What a run of the writer did: the sink's record, the first status that
// was not OK (or finish's), the calls made after it, and the progress.
struct writer_run {
    sink_record sink;
    ravelin_status status = RAVELIN_OK;
    uint64_t gathered = 0;
    uint64_t bytes_out = 0;
};

// How run_writer hands the input over: ravelin_writer_write of the
// caller's bytes, ravelin_writer_write_from a source giving reads of
// read_piece bytes, or the two by turns.
enum hand_over { by_write, by_source, by_turns };

writer_run run_writer(const bytes& data, int level, uint32_t threads,
                      size_t piece, size_t fail_from = SIZE_MAX,
                      hand_over how = by_write, size_t read_piece = 65536)
{
    writer_run run;
    run.sink.fail_from = fail_from;
    ravelin_sink* sink = nullptr;
    EXPECT_EQ(RAVELIN_OK, ravelin_sink_to_callbacks(record_write, nullptr,
                                                    &run.sink, &sink));
    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    options.level = level;
    options.name = "data";
    options.name_length = 4;
    options.file_size = data.size();
    options.threads = threads;
    ravelin_writer* writer = nullptr;
    EXPECT_EQ(RAVELIN_OK, ravelin_writer_create(&options, sink, &writer));
    run.status = ravelin_writer_start(writer);
    piecewise_source reads = {&data, 0, read_piece, SIZE_MAX};
    ravelin_source* source = nullptr;
    EXPECT_EQ(RAVELIN_OK,
              ravelin_source_from_callbacks(read_in_pieces, &reads, &source));
    for (size_t call = 0; reads.position < data.size() && run.status == RAVELIN_OK;
         ++call) {
        size_t n = std::min(piece, data.size() - reads.position);
        if (how == by_write || (how == by_turns && call % 2 == 0)) {
            run.status =
                ravelin_writer_write(writer, data.data() + reads.position, n);
            reads.position += n;
        } else {
            size_t taken = 0;
            size_t before = reads.position;
            run.status =
                ravelin_writer_write_from(writer, source, piece, &taken);
            EXPECT_EQ(reads.position - before, taken);
        }
    }
    ravelin_source_free(source);
    if (run.status == RAVELIN_OK)
        run.status = ravelin_writer_finish(writer);
    else
        // A failed writer refuses every later call.
        EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_writer_finish(writer));
    ravelin_writer_progress(writer, &run.gathered);
    ravelin_writer_counts(writer, nullptr, &run.bytes_out);
    ravelin_writer_free(writer);
    ravelin_sink_free(sink);
    return run;
}

struct input_case {
    const char* name;
    bytes data;
};

std::vector<input_case> inputs()
{
    bytes mixed = text_like_bytes(700000, 21);
    bytes noise = random_bytes(300000, 22);
    mixed.insert(mixed.begin() + 200000, noise.begin(), noise.end());
    return {
        {"empty", {}},
        {"31 bytes, stored", text_like_bytes(31, 1)},
        {"below one block", text_like_bytes(40000, 2)},
        {"one block", text_like_bytes(65536, 3)},
        {"17 blocks", text_like_bytes(17 * 65536, 4)},
        {"17 blocks and 5 bytes", text_like_bytes(17 * 65536 + 5, 5)},
        {"text and noise", mixed},
        {"random, 2.5 MB", random_bytes(2500000, 6)},
    };
}

TEST(threaded_writer, writes_of_one_thread_for_every_count)
{
    for (const input_case& c : inputs()) {
        for (int level : {1, 2, RAVELIN_LEVEL_FAST, 9}) {
            writer_run one = run_writer(c.data, level, 1, 65536);
            ASSERT_EQ(RAVELIN_OK, one.status);
            for (uint32_t threads : thread_counts) {
                for (size_t piece : {size_t{65536}, size_t{4097},
                                     c.data.size() + 1}) {
                    SCOPED_TRACE(std::string(c.name) + ", level " +
                                 std::to_string(level) + ", " +
                                 std::to_string(threads) + " threads, pieces of " +
                                 std::to_string(piece));
                    writer_run many = run_writer(c.data, level, threads, piece);
                    EXPECT_EQ(RAVELIN_OK, many.status);
                    EXPECT_TRUE(one.sink.writes == many.sink.writes);
                    EXPECT_EQ(c.data.size(), many.gathered);
                    EXPECT_EQ(one.bytes_out, many.bytes_out);
                }
            }
        }
    }
}

// Input read by the writer from a source, in reads of any size and calls
// of any length, alone or between writes of the caller's bytes: the writes
// of one thread that was handed the bytes, for every count.
TEST(threaded_writer, reading_from_a_source_writes_the_same)
{
    for (const input_case& c : inputs()) {
        writer_run one = run_writer(c.data, 2, 1, 65536);
        ASSERT_EQ(RAVELIN_OK, one.status);
        for (uint32_t threads : thread_counts) {
            for (hand_over how : {by_source, by_turns}) {
                for (size_t piece : {size_t{16 * 65536}, size_t{70000},
                                     c.data.size() + 1}) {
                    for (size_t read_piece : {size_t{65536}, size_t{1000}}) {
                        SCOPED_TRACE(std::string(c.name) + ", " +
                                     std::to_string(threads) + " threads, " +
                                     (how == by_source ? "read" : "by turns") +
                                     ", calls of " + std::to_string(piece) +
                                     ", reads of " +
                                     std::to_string(read_piece));
                        writer_run many = run_writer(c.data, 2, threads, piece,
                                                     SIZE_MAX, how, read_piece);
                        EXPECT_EQ(RAVELIN_OK, many.status);
                        EXPECT_TRUE(one.sink.writes == many.sink.writes);
                        EXPECT_EQ(c.data.size(), many.gathered);
                        EXPECT_EQ(one.bytes_out, many.bytes_out);
                    }
                }
            }
        }
    }
}

// The archive of a file read by the writer through its descriptor, from
// where the descriptor stands, after the caller's first bytes or none, in
// calls of any length (on several threads each worker reads its own
// blocks): the writes of one thread handed the same bytes, and the
// descriptor left at the end of what was taken, free to be closed.
TEST(threaded_writer, reading_a_file_writes_the_same)
{
    scratch_dir dir;
    for (const input_case& c : inputs()) {
        std::string path = dir / "input";
        write_file(path, c.data);
        for (size_t skip : {size_t{0}, size_t{100}}) {
            if (skip > c.data.size())
                continue;
            for (size_t given : {size_t{0}, size_t{5}}) {
                size_t rest = c.data.size() - skip;
                if (given > rest)
                    continue;
                bytes tail(c.data.begin() + static_cast<long>(skip),
                           c.data.end());
                writer_run one = run_writer(tail, 2, 1, 65536);
                for (uint32_t threads : thread_counts) {
                    for (size_t piece :
                         {size_t{16 * 65536}, size_t{70000}, rest + 1}) {
                        SCOPED_TRACE(std::string(c.name) + ", from " +
                                     std::to_string(skip) + ", " +
                                     std::to_string(given) + " given, " +
                                     std::to_string(threads) +
                                     " threads, calls of " +
                                     std::to_string(piece));
                        sink_record record;
                        ravelin_sink* sink = nullptr;
                        ASSERT_EQ(RAVELIN_OK,
                                  ravelin_sink_to_callbacks(record_write,
                                                            nullptr, &record,
                                                            &sink));
                        ravelin_writer_options options;
                        ravelin_writer_options_init(&options);
                        options.name = "data";
                        options.name_length = 4;
                        options.file_size = rest;
                        options.threads = threads;
                        ravelin_writer* writer = nullptr;
                        ASSERT_EQ(RAVELIN_OK,
                                  ravelin_writer_create(&options, sink,
                                                        &writer));
                        ASSERT_EQ(RAVELIN_OK, ravelin_writer_start(writer));
                        FILE* file = std::fopen(path.c_str(), "rb");
                        ASSERT_NE(nullptr, file);
                        ASSERT_EQ(0, std::fseek(file,
                                                static_cast<long>(skip + given),
                                                SEEK_SET));
                        ravelin_source* source = nullptr;
                        ASSERT_EQ(RAVELIN_OK,
                                  ravelin_source_from_fd(fileno(file),
                                                         &source));
                        ASSERT_EQ(RAVELIN_OK,
                                  ravelin_writer_write(writer, tail.data(),
                                                       given));
                        size_t total = given;
                        size_t taken = piece;
                        while (taken == piece) {
                            ASSERT_EQ(RAVELIN_OK,
                                      ravelin_writer_write_from(
                                          writer, source, piece, &taken));
                            total += taken;
                        }
                        EXPECT_EQ(rest, total);
                        // The descriptor stands at the end of the file,
                        // and may be closed before the blocks are in.
                        uint8_t probe = 0;
                        EXPECT_EQ(0u, std::fread(&probe, 1, 1, file));
                        ravelin_source_free(source);
                        std::fclose(file);
                        EXPECT_EQ(RAVELIN_OK, ravelin_writer_finish(writer));
                        EXPECT_TRUE(one.sink.writes == record.writes);
                        ravelin_writer_free(writer);
                        ravelin_sink_free(sink);
                    }
                }
            }
        }
    }
}

// A source that fails: RAVELIN_ERROR_READ with every byte before the
// failed read taken, and the writer goes on as one that was handed those
// bytes; a sink that fails while the writer reads stops it as a write
// would have.
TEST(threaded_writer, reading_from_a_source_that_fails)
{
    bytes data = text_like_bytes(40 * 65536 + 123, 9);
    for (size_t fail_at : {size_t{0}, size_t{5000}, size_t{3 * 65536},
                           size_t{20 * 65536 + 7}}) {
        bytes head(data.begin(), data.begin() + static_cast<long>(fail_at));
        for (uint32_t threads : thread_counts) {
            SCOPED_TRACE("failing at " + std::to_string(fail_at) + ", " +
                         std::to_string(threads) + " threads");
            sink_record record;
            ravelin_sink* sink = nullptr;
            ASSERT_EQ(RAVELIN_OK, ravelin_sink_to_callbacks(
                                      record_write, nullptr, &record, &sink));
            ravelin_writer_options options;
            ravelin_writer_options_init(&options);
            options.name = "data";
            options.name_length = 4;
            options.file_size = head.size();
            options.threads = threads;
            ravelin_writer* writer = nullptr;
            ASSERT_EQ(RAVELIN_OK,
                      ravelin_writer_create(&options, sink, &writer));
            ASSERT_EQ(RAVELIN_OK, ravelin_writer_start(writer));
            piecewise_source reads = {&data, 0, 65536, fail_at};
            ravelin_source* source = nullptr;
            ASSERT_EQ(RAVELIN_OK,
                      ravelin_source_from_callbacks(read_in_pieces, &reads,
                                                    &source));
            size_t taken = 0;
            size_t total = 0;
            ravelin_status status = RAVELIN_OK;
            while (status == RAVELIN_OK) {
                status = ravelin_writer_write_from(writer, source, 16 * 65536,
                                                   &taken);
                total += taken;
            }
            EXPECT_EQ(RAVELIN_ERROR_READ, status);
            EXPECT_EQ(fail_at, total);
            EXPECT_EQ(RAVELIN_OK, ravelin_writer_finish(writer));
            writer_run expected = run_writer(head, 2, 1, 65536);
            EXPECT_TRUE(expected.sink.writes == record.writes);
            ravelin_source_free(source);
            ravelin_writer_free(writer);
            ravelin_sink_free(sink);
        }
    }
    bytes noise = random_bytes(3000000, 10);
    size_t writes = run_writer(noise, 2, 1, 65536).sink.writes.size();
    ASSERT_GE(writes, 3u);
    for (size_t k = 0; k < writes; ++k) {
        writer_run one = run_writer(noise, 2, 1, 65536, k);
        for (uint32_t threads : thread_counts) {
            SCOPED_TRACE("sink failing at write " + std::to_string(k) + ", " +
                         std::to_string(threads) + " threads");
            writer_run many =
                run_writer(noise, 2, threads, 16 * 65536, k, by_source);
            EXPECT_EQ(RAVELIN_ERROR_WRITE, many.status);
            EXPECT_EQ(k + 1, many.sink.offered);
            EXPECT_TRUE(one.sink.writes == many.sink.writes);
        }
    }
}

// A sink failing at its k-th write, for every k the archive has: the same
// writes taken before it, no write offered after it, and the same progress
// (the block whose chunk filled the failed batch), whatever the count.
TEST(threaded_writer, a_failing_sink_stops_every_count_at_the_same_write)
{
    bytes data = text_like_bytes(3000000, 7);
    bytes noise = random_bytes(2000000, 8);
    data.insert(data.end(), noise.begin(), noise.end());
    size_t writes = run_writer(data, 2, 1, 65536).sink.writes.size();
    ASSERT_GE(writes, 4u);
    for (size_t k = 0; k < writes; ++k) {
        writer_run one = run_writer(data, 2, 1, 65536, k);
        EXPECT_EQ(RAVELIN_ERROR_WRITE, one.status);
        EXPECT_EQ(k + 1, one.sink.offered);
        for (uint32_t threads : thread_counts) {
            SCOPED_TRACE("failing at write " + std::to_string(k) + ", " +
                         std::to_string(threads) + " threads");
            writer_run many = run_writer(data, 2, threads, 65536, k);
            EXPECT_EQ(RAVELIN_ERROR_WRITE, many.status);
            EXPECT_EQ(k + 1, many.sink.offered);
            EXPECT_TRUE(one.sink.writes == many.sink.writes);
            EXPECT_EQ(one.gathered, many.gathered);
        }
    }
}

// The disk that path takes beyond its size, in bytes: what a reservation
// left behind (0 where the file system does not say).
uint64_t disk_beyond_size(const std::string& path)
{
#ifdef _WIN32
    (void)path;
    return 0;
#else
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return 0;
    uint64_t on_disk = uint64_t(status.st_blocks) * 512;
    uint64_t size = uint64_t(status.st_size);
    return on_disk > size ? on_disk - size : 0;
#endif
}

// ferrow and deferrow as processes: the same screen, status, archive and
// file for every count, on inputs of several blocks, both levels; neither
// the archive nor the file keeps disk reserved beyond its end.
TEST(threaded_programs, same_screen_archive_and_file_for_every_count)
{
    bytes data = text_like_bytes(700000, 41);
    bytes noise = random_bytes(300000, 42);
    data.insert(data.begin() + 65536 * 3, noise.begin(), noise.end());
    for (const char* level : {"-1", "-2"}) {
        scratch_dir dir;
        write_file(dir / "in", data);
        run_result one = run_program(FERROW_PATH,
                                     {level, "-T", "1", "in", "one.frw"},
                                     dir.path);
        ASSERT_EQ(0, one.exit_status);
        bytes archive = read_file(dir / "one.frw");
        scratch_dir first;
        write_file(first / "a.frw", archive);
        run_result unpacked_once =
            run_program(DEFERROW_PATH, {"-T", "1", "a.frw"}, first.path);
        for (const char* threads : {"2", "3", "8", "0"}) {
            SCOPED_TRACE(std::string(level) + " on " + threads + " threads");
            run_result many = run_program(
                FERROW_PATH, {level, "-T", threads, "in", "many.frw"},
                dir.path);
            EXPECT_EQ(one.out, many.out);
            EXPECT_EQ(0, many.exit_status);
            EXPECT_TRUE(archive == read_file(dir / "many.frw"));
            EXPECT_LT(disk_beyond_size(dir / "many.frw"), 65536u);
            scratch_dir out;
            write_file(out / "a.frw", archive);
            run_result unpacked = run_program(
                DEFERROW_PATH, {"--threads=" + std::string(threads), "a.frw"},
                out.path);
            EXPECT_EQ(unpacked_once.out, unpacked.out);
            EXPECT_EQ(0, unpacked.exit_status);
            EXPECT_TRUE(data == read_file(out / "in"));
            EXPECT_LT(disk_beyond_size(out / "in"), 65536u);
        }
    }
}

// Every event of a walk, all its fields and the bytes it hands over, as
// text; then how the walk ended.
// A source that gives at most piece bytes a read, as a pipe does: its
// reads may wait, so the reader reads ahead only what it already has.
struct piecewise_source {
    const bytes* data;
    size_t at;
    size_t piece;
};

int64_t read_piece(void* context, void* buffer, size_t capacity)
{
    piecewise_source* p = static_cast<piecewise_source*>(context);
    size_t n = std::min({capacity, p->piece, p->data->size() - p->at});
    std::copy(p->data->begin() + static_cast<long>(p->at),
              p->data->begin() + static_cast<long>(p->at + n),
              static_cast<uint8_t*>(buffer));
    p->at += n;
    return static_cast<int64_t>(n);
}

// piece 0: from memory; else through piecewise_source.
std::string walk_transcript(const bytes& archive, uint32_t threads,
                            size_t piece = 0)
{
    ravelin_source* source = nullptr;
    piecewise_source pieces = {&archive, 0, piece};
    EXPECT_EQ(RAVELIN_OK,
              piece == 0 ? ravelin_source_from_memory(archive.data(),
                                                      archive.size(), &source)
                         : ravelin_source_from_callbacks(read_piece, &pieces,
                                                         &source));
    ravelin_reader_options options;
    ravelin_reader_options_init(&options);
    options.threads = threads;
    ravelin_reader* reader = nullptr;
    EXPECT_EQ(RAVELIN_OK, ravelin_reader_create(&options, source, &reader));
    std::string text;
    ravelin_event e;
    ravelin_status status;
    while ((status = ravelin_reader_next(reader, &e)) == RAVELIN_OK) {
        text += std::to_string(e.kind) + " " + std::to_string(e.status) + " " +
                std::to_string(e.offset) + " " + std::to_string(e.member) +
                " " + std::to_string(e.chunk_id) + " " +
                std::to_string(e.method) + " " +
                std::to_string(e.payload_size) + " " +
                std::to_string(e.chunk_extra) + " " +
                std::to_string(e.file_size) + " " +
                std::to_string(e.computed_checksum) + " " +
                std::to_string(e.expected_checksum) + " " +
                std::to_string(e.chunk_count) + " " +
                std::to_string(e.file_bytes) + " [";
        if (e.name != nullptr)
            text.append(e.name, e.name_length);
        text += "] ";
        if (e.data != nullptr)
            text.append(reinterpret_cast<const char*>(e.data), e.length);
        text += "\n";
    }
    text += "end " + std::to_string(status);
    ravelin_reader_free(reader);
    ravelin_source_free(source);
    return text;
}

// Archives of several blocks, each damaged in many ways (a byte changed in
// every block's header and payload, cuts everywhere, blocks left out and
// repeated, two archives joined): the walk on any thread count hands over
// exactly the events of one thread.
TEST(threaded_reader, events_of_one_thread_for_every_count)
{
    bytes data = text_like_bytes(9 * 65536 + 300, 31);
    bytes noise = random_bytes(3 * 65536, 32);
    data.insert(data.begin() + 4 * 65536, noise.begin(), noise.end());
    std::vector<bytes> archives;
    for (int level : {1, 2}) {
        bytes archive;
        for (const bytes& w : run_writer(data, level, 1, 65536).sink.writes)
            archive.insert(archive.end(), w.begin(), w.end());
        archives.push_back(archive);
        // The chunks' starts: the signature, then a 16-byte header and
        // payload_size bytes each.
        std::vector<size_t> starts;
        for (size_t at = 8; at < archive.size();
             at += 16 + (archive[at + 4] | archive[at + 5] << 8 |
                         archive[at + 6] << 16 |
                         static_cast<size_t>(archive[at + 7]) << 24))
            starts.push_back(at);
        starts.push_back(archive.size());
        for (size_t k = 1; k + 1 < starts.size(); k += 3) {
            bytes left_out(archive.begin(),
                           archive.begin() + static_cast<long>(starts[k]));
            left_out.insert(left_out.end(),
                            archive.begin() + static_cast<long>(starts[k + 1]),
                            archive.end());
            archives.push_back(left_out);
            bytes repeated(archive.begin(),
                           archive.begin() + static_cast<long>(starts[k + 1]));
            repeated.insert(repeated.end(),
                            archive.begin() + static_cast<long>(starts[k]),
                            archive.end());
            archives.push_back(repeated);
        }
        for (size_t at = 8; at < archive.size(); at += archive.size() / 23) {
            bytes changed = archive;
            changed[at] ^= 0x5A;
            archives.push_back(changed);
            archives.push_back(bytes(archive.begin(),
                                     archive.begin() + static_cast<long>(at)));
        }
        bytes joined = archive;
        joined.insert(joined.end(), archive.begin(), archive.end());
        archives.push_back(joined);
    }
    for (size_t i = 0; i < archives.size(); ++i) {
        std::string one = walk_transcript(archives[i], 1);
        for (uint32_t threads : thread_counts) {
            SCOPED_TRACE("archive " + std::to_string(i) + ", " +
                         std::to_string(threads) + " threads");
            EXPECT_TRUE(one == walk_transcript(archives[i], threads));
            EXPECT_TRUE(one == walk_transcript(archives[i], threads, 100000));
        }
    }
}

}  // namespace
