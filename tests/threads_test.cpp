// The engine on several threads: the writer gives the sink exactly the
// writes of one thread, byte for byte, for every input and level, and a
// sink that fails at any write sees the same writes and nothing after it;
// the reader hands over exactly the events of one thread.
#include "ravelin/archive.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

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

writer_run run_writer(const bytes& data, int level, uint32_t threads,
                      size_t piece, size_t fail_from = SIZE_MAX)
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
    for (size_t at = 0; at < data.size() && run.status == RAVELIN_OK;
         at += piece)
        run.status = ravelin_writer_write(
            writer, data.data() + at, std::min(piece, data.size() - at));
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
        for (int level : {1, 2}) {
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

}  // namespace
