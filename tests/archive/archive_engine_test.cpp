// The archive engine through its public API (ravelin/archive.h): the
// writer's bytes against ferrow's, its batching and failures; the reader's
// events for a table of crafted archives, read in memory, one byte at a
// time and through a pipe; sources and sinks.
#include "ravelin/archive.h"

#include "lib/archive/chunks.h"
#include "lib/archive/stream.h"
#include "lib/codec/codec.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

// --- Helpers ---------------------------------------------------------------

const char* status_name(ravelin_status status)
{
    // These short words are what the transcripts and the expected strings below are made of.
    // expected_end_status recognises them by prefix, so no word here may be the beginning of
    // another. A status without a word falls back to the library's text, which is how a failing
    // source shows as "error read error".
    switch (status) {
    case RAVELIN_OK: return "ok";
    case RAVELIN_ERROR_BAD_SIGNATURE: return "bad_signature";
    case RAVELIN_ERROR_DAMAGED_ENTRY: return "damaged_entry";
    case RAVELIN_ERROR_CHECKSUM_MISMATCH: return "checksum";
    case RAVELIN_ERROR_TRUNCATED: return "truncated";
    case RAVELIN_ERROR_DECOMPRESSION_FAILED: return "decompression";
    case RAVELIN_ERROR_UNKNOWN_METHOD: return "unknown_method";
    case RAVELIN_ERROR_DATA_WITHOUT_FILE: return "no_file";
    case RAVELIN_ERROR_FILE_LONGER: return "longer";
    case RAVELIN_ERROR_FILE_SHORTER: return "shorter";
    case RAVELIN_ERROR_NO_FILE_ENTRY: return "no_entry";
    default: return ravelin_status_text(status);
    }
}

// Eight digits with leading zeros, so that a checksum formatted from an event and one formatted
// for an expected string have the same shape: 0 becomes "00000000". The buffer needs nine
// characters, the digits and the final zero.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Data of up to 40 bytes appears as it is, anything longer only as its length. Two long blocks of
// equal size therefore look the same in a transcript; a test that cares about their contents has
// to collect the bytes as well.
std::string shown_bytes(const uint8_t* data, size_t length)
{
    if (length > 40)
        return std::to_string(length) + " bytes";
    return std::string(reinterpret_cast<const char*>(data), length);
}

// One event as a line of the transcripts below.
std::string describe(const ravelin_event& e)
{
    // Each case reads just the fields it prints for that kind of event. Changing the wording of a
    // case changes every expected string in walk_cases that contains such an event.
    switch (e.kind) {
    // Members are counted from 0, and the offset is where the member's signature stands in the
    // source: a second archive behind one of 55 bytes gives "member 1 @55".
    case RAVELIN_EVENT_MEMBER:
        return "member " + std::to_string(e.member) + " @" +
               std::to_string(e.offset);
    // This event comes before the entry's payload has been judged, so "entry" can be followed by
    // damage and no file, as in "entry; damage damaged_entry".
    case RAVELIN_EVENT_ENTRY_START:
        return "entry";
    // The name is taken by its length, not up to a terminator. An empty name leaves two spaces in
    // a row, "file  3", and the expected string in the table has them too.
    case RAVELIN_EVENT_FILE:
        return "file " + std::string(e.name, e.name_length) + " " +
               std::to_string(e.file_size);
    case RAVELIN_EVENT_DATA:
        return "data " + shown_bytes(e.data, e.length);
    // The first number is what was delivered of the file, the second what its entry announced. "by
    // data" marks a file ended by a data chunk that could not be used; a file that ends at the
    // next entry, the next member or the end of the source lacks it. So "end_file checksum 0/10 by
    // data" was stopped by its first chunk, while "end_file shorter 65536/65539" simply ran out of
    // chunks.
    case RAVELIN_EVENT_FILE_END:
        return std::string("end_file ") + status_name(e.status) + " " +
               std::to_string(e.file_bytes) + "/" +
               std::to_string(e.file_size) +
               (e.chunk_id == chunk_id_data ? " by data" : "");
    // The status decides which fields follow it in the text. Bad signatures, damaged entries and
    // failed decompression have no details of their own and print the bare word.
    case RAVELIN_EVENT_DAMAGE: {
        std::string text = std::string("damage ") + status_name(e.status);
        switch (e.status) {
        // The checksum computed from the payload comes first, the one stored in the chunk's header
        // second. The chunk id tells a damaged file entry (1) from damaged data (17).
        case RAVELIN_ERROR_CHECKSUM_MISMATCH:
            text += " chunk " + std::to_string(e.chunk_id) + " got " +
                    hex(e.computed_checksum) + " want " +
                    hex(e.expected_checksum);
            break;
        case RAVELIN_ERROR_UNKNOWN_METHOD:
            text += " method " + std::to_string(e.method);
            break;
        // A run of data chunks without a file is one event, with the number of chunks and the
        // offset of the first: "no_file 2 @8" is two chunks, the first right behind the signature.
        case RAVELIN_ERROR_DATA_WITHOUT_FILE:
            text += " " + std::to_string(e.chunk_count) + " @" +
                    std::to_string(e.offset);
            break;
        // Here file_bytes counts the surplus chunk as well: a file of 3 that gets another 3 bytes
        // reads "longer 6/3". The end_file after it says 3/3, because the surplus chunk was not
        // delivered.
        case RAVELIN_ERROR_FILE_LONGER:
            text += " " + std::to_string(e.file_bytes) + "/" +
                    std::to_string(e.file_size);
            break;
        // The offset is where the cut chunk or the empty member begins, not where the bytes ran
        // out. A data chunk at 36 whose payload breaks off later still reads "truncated @36".
        case RAVELIN_ERROR_TRUNCATED:
        case RAVELIN_ERROR_NO_FILE_ENTRY:
            text += " @" + std::to_string(e.offset);
            break;
        default:
            break;
        }
        // Damage can carry the bytes that were found. In the table that is so for stored chunks
        // with a wrong checksum or a cut payload, as in "truncated @36 [hello]"; the damaged
        // compressed ones show none.
        if (e.length > 0)
            text += " [" + shown_bytes(e.data, e.length) + "]";
        return text;
    }
    // An event of a kind not listed still leaves a trace in the transcript, so it makes the
    // comparison fail instead of passing unnoticed.
    default:
        return "kind " + std::to_string(e.kind);
    }
}

// The whole walk as "event; event; ...; end" (or "; error <status>"),
// skipping the files whose names are in skip.
// The END event's status lands in end_status, where given.
std::string transcript(ravelin_source* source,
                       const std::set<std::string>& skip = {},
                       bytes* data = nullptr,
                       ravelin_status* end_status = nullptr)
{
    // The reader belongs to this function and is freed before it returns; the source stays with
    // the caller, who frees it afterwards.
    ravelin_reader* reader = nullptr;
    EXPECT_EQ(RAVELIN_OK, ravelin_reader_create(nullptr, source,
                                                       &reader));
    std::string text;
    ravelin_event event;
    ravelin_status status;
    // The loop runs while events arrive; RAVELIN_END and errors both leave it and are told apart
    // below. Name and data are copied out of the event within the turn, before the next call fills
    // it again.
    while ((status = ravelin_reader_next(reader, &event)) ==
           RAVELIN_OK) {
        text += describe(event) + "; ";
        // Collected here because the text gives long data only by its length. Comparing these
        // bytes with the input is what proves the contents.
        if (data != nullptr && event.kind == RAVELIN_EVENT_DATA)
            data->insert(data->end(), event.data, event.data + event.length);
        // The skip has to be asked for right after the FILE event; before it, or once the file has
        // ended, the reader answers that the call is out of turn.
        if (event.kind == RAVELIN_EVENT_FILE &&
            skip.count(std::string(event.name, event.name_length)) > 0) {
            EXPECT_EQ(RAVELIN_OK, ravelin_reader_skip_file(reader));
        }
    }
    // The call that returns RAVELIN_END fills in the event too. Its status sums up the walk:
    // RAVELIN_END where all was whole, otherwise the status of the first damage or unfinished
    // file.
    if (status == RAVELIN_END) {
        EXPECT_EQ(RAVELIN_EVENT_END, event.kind);
        text += "end";
        if (end_status != nullptr)
            *end_status = event.status;
        // The end stays the end, with the same result.
        ravelin_status result = event.status;
        EXPECT_EQ(RAVELIN_END, ravelin_reader_next(reader, &event));
        EXPECT_EQ(result, event.status);
    } else {
        // Only a failure of the walk itself, such as a source that cannot be read, ends here.
        // Damage in the archive is an event, and the walk goes on to "end" after it.
        text += std::string("error ") + status_name(status);
    }
    ravelin_reader_free(reader);
    return text;
}

// The walk over an archive held in memory. The other ways of reading are compared with this one,
// or with the same expected string.
std::string transcript_of(const bytes& archive,
                          const std::set<std::string>& skip = {},
                          ravelin_status* end_status = nullptr)
{
    ravelin_source* source = nullptr;
    EXPECT_EQ(RAVELIN_OK,
              ravelin_source_from_memory(archive.data(), archive.size(),
                                         &source));
    std::string text = transcript(source, skip, nullptr, end_status);
    ravelin_source_free(source);
    return text;
}

// The same walk, but the source hands over at most piece bytes a call, so headers and payloads
// arrive split. fail_at is the position at which reading fails; the default SIZE_MAX lies beyond
// any archive, so nothing fails.
std::string trickled_transcript(const bytes& archive, size_t piece,
                                const std::set<std::string>& skip = {},
                                size_t fail_at = SIZE_MAX)
{
    // The source keeps the address of this local as its callback's context, so it must be freed
    // before the function returns, as it is below.
    piecewise_source t = {&archive, 0, piece, fail_at};
    ravelin_source* source = nullptr;
    EXPECT_EQ(RAVELIN_OK,
              ravelin_source_from_callbacks(read_in_pieces, &t, &source));
    std::string text = transcript(source, skip);
    ravelin_source_free(source);
    return text;
}

// What write_with_engine hands back. The caller has to look at status before trusting archive to
// be complete.
struct written_archive {
    ravelin_status status;  // of the first call that failed, or of finish
    // Whatever the memory sink held at the end, copied out, also when a call failed.
    bytes archive;
};

// The engine's archive of data under name, fed in pieces of piece bytes.
written_archive write_with_engine(const bytes& data, const std::string& name,
                                  int level, size_t piece = 65536,
                                  bool size_unknown = false)
{
    // The sink collects the archive in memory. It is created before the writer and freed after it,
    // because the writer sends its chunks there.
    ravelin_sink* sink = nullptr;
    EXPECT_EQ(RAVELIN_OK, ravelin_sink_to_memory(&sink));
    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    options.level = level;
    options.name = name.data();
    options.name_length = name.size();
    // With an unknown size the writer is told 0 together with the flag, so it has to find the size
    // by counting. Without the flag a 0 is an announcement like any other, and a longer input is
    // then an error.
    options.file_size = size_unknown ? 0 : data.size();
    options.size_unknown = size_unknown ? 1 : 0;
    ravelin_writer* writer = nullptr;
    written_archive result = {
        ravelin_writer_create(&options, sink, &writer), {}};
    // From here on each step runs only if the one before succeeded, so status keeps the first
    // failure.
    if (result.status == RAVELIN_OK)
        result.status = ravelin_writer_start(writer);
    // The last piece may be shorter: 65541 bytes in pieces of 65536 are written as 65536 and 5.
    // Empty data never enters the loop, so the writer goes straight from start to finish.
    for (size_t at = 0; at < data.size() && result.status == RAVELIN_OK;
         at += piece)
        result.status = ravelin_writer_write(
            writer, data.data() + at, std::min(piece, data.size() - at));
    if (result.status == RAVELIN_OK)
        result.status = ravelin_writer_finish(writer);
    uint64_t bytes_in = 0, bytes_out = 0;
    ravelin_writer_counts(writer, &bytes_in, &bytes_out);
    const void* held = nullptr;
    size_t size = 0;
    // The sink lends its own memory here. It is copied into the result before the sink is freed
    // below.
    ravelin_sink_data(sink, &held, &size);
    const uint8_t* start = static_cast<const uint8_t*>(held);
    result.archive.assign(start, start + size);
    if (result.status == RAVELIN_OK) {
        // The writer's own counts must agree with what went in and with what the sink holds. The
        // second check also covers an unknown size, where patching the entry must not count as
        // further output.
        EXPECT_EQ(data.size(), bytes_in);
        EXPECT_EQ(size, bytes_out);
    }
    ravelin_writer_free(writer);
    ravelin_sink_free(sink);
    return result;
}

bytes text_of(const std::string& text)
{
    return to_bytes(text);
}

// Blocks written by hand in the codec's grammar.
const bytes level2_abc9 = {0x22, 0x61, 0x62, 0x63, 0x80, 0x02};  // abcabcabc
const bytes level1_abc9 = {0x02, 0x61, 0x62, 0x63, 0x80, 0x02};  // the same
const bytes level2_a301 = {0x20, 0x61, 0xE0, 0xFF, 0x24, 0x00};  // 301 a

// The first n bytes, used to cut archives off inside a chunk. n must not exceed the size of data,
// as the iterators are not checked.
bytes first(const bytes& data, size_t n)
{
    return bytes(data.begin(), data.begin() + static_cast<long>(n));
}

// --- The writer --------------------------------------------------------------

TEST(engine_writer, the_worked_archive_byte_for_byte)
{
    // The smallest useful archive: a file named "a" of three bytes. The length of each part can be
    // followed from the offsets in the reader's table, where the same layout returns as the case
    // "one file".
    written_archive written = write_with_engine(text_of("abc"), "a", 2);
    EXPECT_EQ(RAVELIN_OK, written.status);
    // 55 bytes: 8 of signature, 28 of file entry chunk (a header of 16 and a payload of 12) and 19
    // of data chunk (a header of 16 and the 3 bytes). The chunks therefore begin at 8 and 36, and
    // a second member would begin at 55.
    const bytes expected = {
        0x89, 0x46, 0x52, 0x57, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0x00, 0x00,
        0x00, 0x0C, 0x00, 0x00, 0x00, 0x67, 0x00, 0xFA, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
        0x00, 0x61, 0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
        0x27, 0x01, 0x4D, 0x02, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
    EXPECT_EQ(expected, written.archive);
}

// Every layout of blocks at both levels, fed whole and in awkward pieces,
// is the archive ferrow writes of the same file.
TEST(engine_writer, archives_equal_ferrows_for_every_layout)
{
    struct layout {
        size_t size;
        bool text;
        int level;
    };
    // The sizes lie around the block of 65536 bytes: nothing, less than a block, exactly one, one
    // and a few bytes, exactly two, and longer files with a partial block at the end. 200000 is
    // three blocks and 3392 bytes, 1200000 is eighteen blocks and 20352 bytes.
    const layout layouts[] = {
        {0, true, 2},          {31, false, 2},        {32, true, 1},
        {65536, false, 2},     {65536 + 5, false, 1}, {65536 + 40, true, 1},
        {131072, true, 2},     {200000, true, 2},     {1200000, false, 2},
    };
    // A piece of 65536 is exactly one block. 4097 and 65535 drift against the block limits, so
    // blocks have to be put together from several calls, and 300000 hands over four blocks and
    // part of a fifth at once. None of this may show in the archive.
    const size_t pieces[] = {65536, 1, 4097, 65535, 300000};
    for (const layout& l : layouts) {
        SCOPED_TRACE(std::to_string(l.size) + " bytes at level " +
                     std::to_string(l.level));
        // Text-like data stands for input that compresses and random data for input that does not,
        // so both ways of storing a block get their turn.
        bytes data = l.text ? text_like_bytes(l.size, 7)
                            : random_bytes(l.size, 7);
        scratch_dir dir;
        write_file(dir / "in", data);
        // ferrow runs inside the scratch directory and is given the bare name "in". The name goes
        // into the file entry, so the engine must be given the same one below or the archives
        // would differ.
        run_result run = run_program(
            FERROW_PATH, {l.level == 1 ? "-1" : "-2", "in", "in.frw"},
            dir.path);
        // Without ferrow's archive there is nothing to compare with, so a failed run ends the test
        // and shows the program's output.
        ASSERT_EQ(0, run.exit_status) << run.out;
        bytes expected = read_file(dir / "in.frw");
        for (size_t piece : pieces) {
            // This leaves the single-byte feed to the sizes of up to 65576 bytes, which already
            // reach into a second block.
            if (piece == 1 && l.size > 70000)
                continue;  // a byte at a time is slow and shows nothing new
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            written_archive written =
                write_with_engine(data, "in", l.level, piece);
            EXPECT_EQ(RAVELIN_OK, written.status);
            // Compared with == inside EXPECT_TRUE, so a mismatch is reported as false and does not
            // print both archives, which can be over a megabyte each.
            EXPECT_TRUE(expected == written.archive);
            // A size found as the input ends gives the same bytes once
            // the file entry is patched.
            written = write_with_engine(data, "in", l.level, piece, true);
            EXPECT_EQ(RAVELIN_OK, written.status);
            EXPECT_TRUE(expected == written.archive);
        }
    }
}

// The context of record_write, shared between a test and the sink. It must outlive the sink that
// calls back with its address.
struct recorded_writes {
    // One element for each successful call, with the number of bytes taken, which is less than
    // offered when accept is the smaller.
    std::vector<size_t> sizes;
    // All bytes taken, in order. Together they are the archive as the other end of the sink would
    // see it.
    bytes all;
    size_t fail_from = SIZE_MAX;  // writes from this one on fail
    size_t accept = SIZE_MAX;     // the most bytes one call takes
};

// Answers as a sink's write function does: the number of bytes taken, or a negative number for a
// failure. Taking less than offered is no failure; the library must come back with the rest. With
// accept at 1000, an offer of 2500 bytes needs three calls, of 1000, 1000 and 500.
int64_t record_write(void* context, const void* data, size_t length)
{
    recorded_writes* r = static_cast<recorded_writes*>(context);
    // Calls are counted from 0, so fail_from 0 refuses the very first. A refused call is not
    // recorded and the count stays where it is, so every later call is refused as well.
    if (r->sizes.size() >= r->fail_from)
        return -1;
    size_t n = std::min(length, r->accept);
    r->sizes.push_back(n);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    r->all.insert(r->all.end(), p, p + n);
    return static_cast<int64_t>(n);
}

// A writer and its callback sink, made together and freed together by the destructor, which also
// runs when an ASSERT leaves the test early. It owns both handles, so it must not be copied.
struct callback_writer {
    ravelin_sink* sink = nullptr;
    ravelin_writer* writer = nullptr;
    // The options point into this string, which lives as long as the writer. It is the name the
    // tests also give write_with_engine, so that the two archives can be compared byte for byte.
    std::string name = "in";

    callback_writer(recorded_writes* record, uint64_t file_size, int level)
    {
        // No seek function is given, so this sink cannot go back, and the size has to be announced
        // when the writer is created.
        EXPECT_EQ(RAVELIN_OK,
                  ravelin_sink_to_callbacks(record_write, nullptr, record,
                                            &sink));
        ravelin_writer_options options;
        ravelin_writer_options_init(&options);
        options.level = level;
        options.name = name.data();
        options.name_length = name.size();
        options.file_size = file_size;
        // One thread: a failed write is reported by the call that gave
        // its block (tests/threads_test.cpp covers several).
        options.threads = 1;
        EXPECT_EQ(RAVELIN_OK,
                  ravelin_writer_create(&options, sink, &writer));
    }
    ~callback_writer()
    {
        // Freed in the reverse order of creation: the writer uses the sink, so the sink goes last.
        ravelin_writer_free(writer);
        ravelin_sink_free(sink);
    }
};

// Chunks reach the sink in writes of at least 64 KiB (the last excepted),
// not two per block; a sink that takes a few bytes a call gets the rest
// offered again.
TEST(engine_writer, writes_are_gathered_into_batches)
{
    // accept limits what the sink takes in one call; SIZE_MAX means it takes everything offered.
    struct row {
        const char* name;
        bytes data;
        size_t accept;
    };
    const row rows[] = {
        {"compressible", text_like_bytes(4000000, 3), SIZE_MAX},
        {"incompressible", random_bytes(1000000, 3), SIZE_MAX},
        {"small file, one write", text_like_bytes(1000, 3), SIZE_MAX},
        {"sink taking 1000 bytes a call", random_bytes(200000, 4), 1000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Declared outside the inner block on purpose: the writer and the sink are gone by the
        // time the record is examined, yet it had to exist for as long as they could call back.
        recorded_writes record;
        record.accept = r.accept;
        {
            callback_writer w(&record, r.data.size(), 2);
            ASSERT_EQ(RAVELIN_OK, ravelin_writer_start(w.writer));
            ASSERT_EQ(RAVELIN_OK,
                      ravelin_writer_write(w.writer, r.data.data(),
                                           r.data.size()));
            ASSERT_EQ(RAVELIN_OK, ravelin_writer_finish(w.writer));
        }
        // However the output was cut into writes, the bytes must be those the memory sink gets for
        // the same input.
        EXPECT_TRUE(write_with_engine(r.data, "in", 2).archive == record.all);
        // A sink that takes 1000 bytes a call produces small writes by its own doing, so the
        // limits below do not apply to it.
        if (r.accept != SIZE_MAX)
            continue;
        // If every write but the last has at least 65536 bytes, there cannot be more than total /
        // 65536 + 1 of them. An archive shorter than 65536 bytes must therefore come in a single
        // write, which is what the small file checks.
        EXPECT_LE(record.sizes.size(), record.all.size() / 65536 + 1);
        // Written as i + 1 < size and not i < size - 1, because the size is unsigned and would
        // wrap round if nothing had been recorded. The last write is left out, as it carries
        // whatever remained.
        for (size_t i = 0; i + 1 < record.sizes.size(); ++i)
            EXPECT_GE(record.sizes[i], 65536u) << "write " << i;
    }
}

// A sink that fails ends the writer at the block whose chunk filled the
// batch; nothing is offered to the sink after it.
TEST(engine_writer, failed_write_stops_at_once)
{
    recorded_writes record;
    record.fail_from = 0;
    callback_writer w(&record, 200000, 2);
    // Random data does not shrink, so the first block alone, with its chunk header, already passes
    // the 64 KiB of a batch. The failure must therefore come out of the first write call and not
    // wait for finish.
    bytes data = random_bytes(200000, 5);
    ASSERT_EQ(RAVELIN_OK, ravelin_writer_start(w.writer));
    // The error of the sink is reported once, by the call that ran into it. From then on the
    // writer is over, and further writes as well as finish are out of turn.
    EXPECT_EQ(RAVELIN_ERROR_WRITE,
              ravelin_writer_write(w.writer, data.data(), 65536));
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN,
              ravelin_writer_write(w.writer, data.data() + 65536, 65536));
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_writer_finish(w.writer));
    EXPECT_TRUE(record.sizes.empty());
}

// A file that gives fewer or more bytes than announced: every byte given is
// in the archive, and finish says which.
TEST(engine_writer, input_of_another_size_than_announced)
{
    bytes data = text_like_bytes(70000, 9);
    struct row {
        uint64_t announced;
        ravelin_status status;
    };
    // One byte too many announced, one too few, and a plain 0. The last shows that 0 does not mean
    // unknown: without size_unknown it is a promise of an empty file, and 70000 bytes are too
    // many.
    const row rows[] = {{70001, RAVELIN_ERROR_INPUT_SHORTER},
                        {69999, RAVELIN_ERROR_INPUT_LONGER},
                        {0, RAVELIN_ERROR_INPUT_LONGER}};
    for (const row& r : rows) {
        recorded_writes record;
        callback_writer w(&record, r.announced, 1);
        ASSERT_EQ(RAVELIN_OK, ravelin_writer_start(w.writer));
        ASSERT_EQ(RAVELIN_OK,
                  ravelin_writer_write(w.writer, data.data(), data.size()));
        EXPECT_EQ(r.status, ravelin_writer_finish(w.writer));
        // The archive of the same data with its true size announced. The wrong one can be derived
        // from it, since every chunk but the file entry is the same.
        bytes right = write_with_engine(data, "in", 1).archive;
        // The size has a fixed width in the entry, so a wrong number does not move anything behind
        // it. Equal lengths also make the copying below stay within the archive.
        ASSERT_EQ(right.size(), record.all.size());
        // Only file_size (at offset 24) and the entry's checksum differ.
        bytes entry_payload = file_entry_payload(
            static_cast<uint32_t>(r.announced), "in");
        // Turns the right archive into the expected wrong one. The entry's chunk begins behind the
        // 8 bytes of signature, so its payload starts at 8 + 16 = 24 and its checksum stands at
        // 16. The checksum covers the payload and has to be replaced together with the size.
        bytes fixed = right;
        std::copy(entry_payload.begin(), entry_payload.end(),
                  fixed.begin() + 24);
        store_le32(fixed.data() + 16, payload_checksum_of(entry_payload));
        EXPECT_TRUE(fixed == record.all);
    }
}

// A streamed input's entry is patched where the archive began in the sink:
// behind bytes a descriptor held before it; a sink that cannot seek is
// refused before anything is written.
TEST(engine_writer, unknown_size_patches_the_entry_where_the_archive_began)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX descriptors";
#else
    bytes data = text_like_bytes(100000, 3);
    // Written to memory with a known size, at level 2 and under the name "in", to match the
    // options used below. The patched file must end up with exactly these bytes.
    bytes expected = write_with_engine(data, "in", 2).archive;
    scratch_dir dir;
    // 13 bytes that are there before the archive and must still be there, unchanged, after the
    // patch.
    write_file(dir / "out", "earlier bytes");
    // Opened for appending, the descriptor would write a patch at the end.
    int fd = open((dir / "out").c_str(), O_WRONLY | O_APPEND);
    ASSERT_LE(0, fd);
    ravelin_sink* sink = nullptr;
    ravelin_writer* writer = nullptr;
    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    options.name = "in";
    options.name_length = 2;
    options.size_unknown = 1;
    ASSERT_EQ(RAVELIN_OK, ravelin_sink_to_fd(fd, &sink));
    // The refusal comes when the writer is created, before any chunk exists. A failure at the
    // patch would come too late, with a wrong size already in the output.
    EXPECT_EQ(RAVELIN_ERROR_NOT_SEEKABLE,
              ravelin_writer_create(&options, sink, &writer));
    // Freeing the sink leaves the descriptor to the test, which closes it itself. The same order
    // is kept for every descriptor here.
    ravelin_sink_free(sink);
    close(fd);
    // Opened without O_APPEND and without O_TRUNC: the position can now be moved, and the earlier
    // bytes stay in place.
    fd = open((dir / "out").c_str(), O_WRONLY);
    ASSERT_LE(0, fd);
    // The archive begins at 13, so the entry's payload is at 13 + 24 = 37 and its checksum at 13 +
    // 16 = 29. A patch that counted from the start of the file would land in the wrong place, and
    // the comparison at the end would show it.
    ASSERT_EQ(13, lseek(fd, 0, SEEK_END));
    ASSERT_EQ(RAVELIN_OK, ravelin_sink_to_fd(fd, &sink));
    ASSERT_EQ(RAVELIN_OK, ravelin_writer_create(&options, sink, &writer));
    EXPECT_EQ(RAVELIN_OK, ravelin_writer_start(writer));
    EXPECT_EQ(RAVELIN_OK,
              ravelin_writer_write(writer, data.data(), data.size()));
    EXPECT_EQ(RAVELIN_OK, ravelin_writer_finish(writer));
    ravelin_writer_free(writer);
    ravelin_sink_free(sink);
    close(fd);
    bytes file = read_file(dir / "out");
    // One comparison covers both halves: the earlier bytes were not touched, and the archive
    // behind them has its size and checksum filled in.
    EXPECT_TRUE(joined({to_bytes("earlier bytes"), expected}) == file);

    // The same refusal for a callback sink without a seek function, with the options that still
    // say the size is unknown.
    recorded_writes record;
    ASSERT_EQ(RAVELIN_OK,
              ravelin_sink_to_callbacks(record_write, nullptr, &record, &sink));
    EXPECT_EQ(RAVELIN_ERROR_NOT_SEEKABLE,
              ravelin_writer_create(&options, sink, &writer));
    // The variable still held the address of the writer freed above, so this shows that a refused
    // creation sets it to null.
    EXPECT_EQ(nullptr, writer);
    EXPECT_TRUE(record.all.empty());
    ravelin_sink_free(sink);
#endif
}

TEST(engine_writer, options_and_calls_out_of_turn_are_refused)
{
    // One byte more than the longest name allowed; the row that must succeed drops one character
    // from it.
    const std::string long_name(65525, 'n');
    struct row {
        const char* what;
        int32_t level;
        std::string name;
        uint64_t file_size;
        ravelin_status status;
        // Last and with a default, so that only the rows about threads need to give it.
        uint32_t threads = 1;
    };
    // The limits come in pairs, the last value allowed and the first refused. An entry's payload
    // is 10 bytes, the name and a zero byte, so a name of 65524 gives 65535, while 65525 would
    // give 65536, a size the reader does not accept as a file entry. A file size has 32 bits in
    // the entry, so 0xFFFFFFFF is the largest. The name with a zero byte is built with an explicit
    // length, or the string would end after "a".
    const row rows[] = {
        {"256 threads", 2, "a", 1, RAVELIN_OK, RAVELIN_MOST_THREADS},
        {"257 threads", 2, "a", 1, RAVELIN_ERROR_BAD_ARGUMENT,
         RAVELIN_MOST_THREADS + 1},
        {"2^32 - 1 threads", 2, "a", 1, RAVELIN_ERROR_BAD_ARGUMENT,
         0xFFFFFFFFu},
        {"level 0", 0, "a", 1, RAVELIN_ERROR_BAD_LEVEL},
        {"level 10", 10, "a", 1, RAVELIN_ERROR_BAD_LEVEL},
        {"empty name", 2, "", 1, RAVELIN_ERROR_BAD_ARGUMENT},
        {"zero byte in the name", 2, std::string("a\0b", 3), 1,
         RAVELIN_ERROR_BAD_ARGUMENT},
        {"name of 65525 bytes", 2, long_name, 1, RAVELIN_ERROR_BAD_ARGUMENT},
        {"name of 65524 bytes", 2, long_name.substr(1), 1,
         RAVELIN_OK},
        {"4 GiB", 1, "a", 0x100000000ull, RAVELIN_ERROR_INPUT_TOO_LARGE},
        {"4 GiB less one", 1, "a", 0xFFFFFFFFull, RAVELIN_OK},
    };
    // One sink serves all the rows, since no writer in the loop is started and nothing is written
    // to it.
    ravelin_sink* sink = nullptr;
    ASSERT_EQ(RAVELIN_OK, ravelin_sink_to_memory(&sink));
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ravelin_writer_options options;
        ravelin_writer_options_init(&options);
        options.level = r.level;
        options.name = r.name.data();
        options.name_length = r.name.size();
        options.file_size = r.file_size;
        options.threads = r.threads;
        ravelin_writer* writer = nullptr;
        EXPECT_EQ(r.status, ravelin_writer_create(&options, sink, &writer));
        // A writer exists exactly when creation succeeded. Refused rows must leave null, and that
        // null is then passed to ravelin_writer_free.
        EXPECT_EQ(r.status == RAVELIN_OK, writer != nullptr);
        ravelin_writer_free(writer);
    }

    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    // The default level. Tests that do not set a level depend on it when they compare with an
    // archive written at level 2.
    EXPECT_EQ(2, options.level);
    options.name = "a";
    options.name_length = 1;
    options.file_size = 3;
    ravelin_writer* writer = nullptr;
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT,
              ravelin_writer_create(&options, nullptr, &writer));
    ASSERT_EQ(RAVELIN_OK,
              ravelin_writer_create(&options, sink, &writer));
    // The writer demands start, then any number of writes, then finish, each in its turn. A call
    // made too early is refused without spoiling the writer: the start below still succeeds.
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_writer_write(writer, "x", 1));
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_writer_finish(writer));
    EXPECT_EQ(RAVELIN_OK, ravelin_writer_start(writer));
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_writer_start(writer));
    // A null pointer with a length above 0 is a bad argument and not a failure of the writer, so
    // the write after it is still accepted.
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT,
              ravelin_writer_write(writer, nullptr, 1));
    EXPECT_EQ(RAVELIN_OK, ravelin_writer_write(writer, "abc", 3));
    EXPECT_EQ(RAVELIN_OK, ravelin_writer_finish(writer));
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_writer_finish(writer));
    ravelin_writer_free(writer);
    ravelin_sink_free(sink);
}

// --- Sinks and sources -------------------------------------------------------

TEST(engine_streams, fixed_buffer_sink_refuses_what_does_not_fit)
{
    // The archive of 55 bytes from the first writer test; it gives the exact capacity that is just
    // enough.
    bytes expected = write_with_engine(text_of("abc"), "a", 2).archive;
    // Capacities of 55 and 54: the exact fit must succeed, and a single byte less must fail.
    for (size_t capacity : {expected.size(), expected.size() - 1}) {
        bytes buffer(capacity + 1, 0xEE);  // one guard byte behind it
        ravelin_sink* sink = nullptr;
        ASSERT_EQ(RAVELIN_OK,
                  ravelin_sink_to_buffer(buffer.data(), capacity, &sink));
        ravelin_writer_options options;
        ravelin_writer_options_init(&options);
        options.name = "a";
        options.name_length = 1;
        options.file_size = 3;
        ravelin_writer* writer = nullptr;
        ASSERT_EQ(RAVELIN_OK,
                  ravelin_writer_create(&options, sink, &writer));
        ASSERT_EQ(RAVELIN_OK, ravelin_writer_start(writer));
        // Succeeds even when the buffer is too small, because the chunks are still being gathered
        // and have not reached the sink. The lack of space shows at finish.
        ASSERT_EQ(RAVELIN_OK, ravelin_writer_write(writer, "abc", 3));
        bool fits = capacity == expected.size();
        EXPECT_EQ(fits ? RAVELIN_OK : RAVELIN_ERROR_OUTPUT_TOO_SMALL,
                  ravelin_writer_finish(writer));
        const void* data = nullptr;
        size_t size = 0;
        ravelin_sink_data(sink, &data, &size);
        EXPECT_EQ(buffer.data(), data);
        // The archive goes out as one write, and a write that does not fit is refused whole. The
        // short buffer therefore reports 0 bytes and not 54.
        EXPECT_EQ(fits ? expected.size() : 0u, size);
        if (fits) {
            EXPECT_TRUE(expected == first(buffer, size));
        }
        // The byte just past the capacity must still hold its first value, whether or not the
        // archive fitted.
        EXPECT_EQ(0xEE, buffer[capacity]);
        ravelin_writer_free(writer);
        ravelin_sink_free(sink);
    }
}

// A seek function that always fails. It is there to show that having such a function is not
// enough; it must also succeed.
int seek_nowhere(void*, uint64_t)
{
    return -1;
}

// The writer of a streamed input will patch the file entry through a seek:
// memory sinks move their position inside what they hold, callback sinks
// seek only with a seek function that succeeds.
TEST(engine_streams, sinks_seek_where_they_can)
{
    ravelin_sink* memory = nullptr;
    ASSERT_EQ(RAVELIN_OK, ravelin_sink_to_memory(&memory));
    // Six bytes held. Moving to 2 and writing two bytes replaces "cd" and leaves the rest, so the
    // result is "abXYef" and still six long: a write in the middle overwrites and does not cut off
    // what follows.
    ASSERT_EQ(RAVELIN_OK, write_sink(memory, "abcdef", 6));
    EXPECT_EQ(RAVELIN_OK, seek_sink(memory, 2));
    EXPECT_EQ(RAVELIN_OK, write_sink(memory, "XY", 2));
    // Position 7 lies beyond the six bytes held. It is refused, as it would leave a gap in the
    // sink.
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT, seek_sink(memory, 7));
    const void* data = nullptr;
    size_t size = 0;
    ravelin_sink_data(memory, &data, &size);
    EXPECT_EQ("abXYef", std::string(static_cast<const char*>(data), size));
    ravelin_sink_free(memory);

    recorded_writes record;
    ravelin_sink* plain = nullptr;
    ravelin_sink* refusing = nullptr;
    ASSERT_EQ(RAVELIN_OK,
              ravelin_sink_to_callbacks(record_write, nullptr, &record,
                                        &plain));
    ASSERT_EQ(RAVELIN_OK,
              ravelin_sink_to_callbacks(record_write, seek_nowhere, &record,
                                        &refusing));
    // A missing seek function and one that fails give the same status, so a caller need not tell
    // the two apart.
    EXPECT_EQ(RAVELIN_ERROR_NOT_SEEKABLE, seek_sink(plain, 0));
    EXPECT_EQ(RAVELIN_ERROR_NOT_SEEKABLE, seek_sink(refusing, 0));
    // A callback sink holds nothing itself, so it has no data to lend and the pointer is set to
    // null.
    ravelin_sink_data(plain, &data, &size);
    EXPECT_EQ(nullptr, data);
    ravelin_sink_free(plain);
    ravelin_sink_free(refusing);

    ravelin_source* source = nullptr;
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT,
              ravelin_source_from_fd(-1, &source));
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT,
              ravelin_source_from_callbacks(nullptr, nullptr, &source));
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT,
              ravelin_sink_to_callbacks(nullptr, nullptr, nullptr, &plain));
}

TEST(engine_streams, every_status_has_its_own_text)
{
    std::set<std::string> texts;
    // Walks the codes from the lowest error to RAVELIN_END as an unbroken range. A new status
    // below RAVELIN_ERROR_NO_FILE_ENTRY has to become the new start of this loop, or it would go
    // unchecked.
    for (int code = RAVELIN_ERROR_NO_FILE_ENTRY; code <= RAVELIN_END; ++code)
        texts.insert(ravelin_status_text(code));
    // The set drops duplicates, so 24 texts for 24 codes means that no two are the same. The codes
    // run from -22 to 1; the values on both sides, -23 and 2, must be unknown. Adding a status
    // changes this number and one of those neighbours.
    EXPECT_EQ(24u, texts.size());
    EXPECT_EQ(0u, texts.count("unknown status"));
    EXPECT_EQ(std::string("unknown status"), ravelin_status_text(2));
    EXPECT_EQ(std::string("unknown status"), ravelin_status_text(-23));
}

// --- The reader -------------------------------------------------------------

struct walk_case {
    // Printed by the operator below when a case fails, so it should say what is peculiar about the
    // archive.
    const char* name;
    bytes archive;
    // The exact text transcript must produce. expected_end_status also reads it to work out the
    // status of the END event, so that status is not stated separately.
    std::string events;
    std::set<std::string> skip = {};  // files the caller passes over
};

// googletest prints a parameter through this operator when it finds one. Otherwise a failing case
// would be shown as a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const walk_case& c)
{
    return os << c.name;
}

// A whole first block of a file, compressed at level 2.
bytes full_block_chunk(const bytes& block)
{
    // Room for a block that does not shrink: its own size, one byte more for every 32, and one.
    // For 65536 bytes that is 65536 + 2048 + 1 = 67585. The result is cut to the size the
    // compressor returns.
    bytes compressed(block.size() + block.size() / 32 + 1);
    int32_t size = compress_at_level(2, block.data(),
                                     static_cast<int32_t>(block.size()),
                                     compressed.data());
    // The second argument is the length of the block once unpacked, which the reader checks
    // against what the payload really gives.
    return compressed_chunk(first(compressed, static_cast<size_t>(size)),
                            static_cast<uint32_t>(block.size()));
}

// Builds the archives and their expected events side by side, so that offsets and checksums that
// are awkward to write out can be computed. The shared pieces come first and the rows after them.
std::vector<walk_case> walk_cases()
{
    const bytes entry_a3 = file_entry_chunk(3, "a");
    const bytes abc = stored_text_chunk("abc");
    // The plain archive of 55 bytes that many rows extend, cut or damage. What is appended to it
    // begins at 55, and at 63 when a signature comes in between.
    const bytes normal = archive_of({entry_a3, abc});
    // The events up to the open file's data, without its end. Rows in which something happens
    // before the file is closed continue from here.
    const std::string opened = "member 0 @0; entry; file a 3; data abc; ";
    // "member 0 @0; " is 13 characters long, and rows that need damage between the member and its
    // first entry drop it with substr(13). A change to the wording of the member event has to be
    // followed there.
    const std::string normal_events = opened + "end_file ok 3/3; ";
    // Files of a whole block and a few bytes more.
    const bytes full = full_block_chunk(text_like_bytes(block_size, 1));
    const std::string full_data = "data 65536 bytes; ";
    auto opened_big = [&](const std::string& name, uint32_t more) {
        // The text for a file whose first block is whole and which announces more bytes behind it.
        // With more = 3 it begins "entry; file a 65539; data 65536 bytes; ".
        return "entry; file " + name + " " + std::to_string(block_size + more) +
               "; " + full_data;
    };
    // Announces 65539 bytes but holds only the block of 65536. On its own the file is three bytes
    // short, and rows add what comes next.
    const bytes big_a = archive_of({file_entry_chunk(block_size + 3, "a"), full});

    // The name is 3 characters, but its length field says 200, far past the end of the payload.
    // The checksum is computed over this payload, so only the check of the length can reject it.
    bytes past_name = file_entry_payload(3, "abc", 200);
    bytes no_zero = file_entry_payload(3, "abc");
    // The name's last byte should be its zero terminator. Again the checksum will fit, so the
    // entry fails for this reason alone.
    no_zero.back() = 'x';
    const bytes entry_b3_payload = file_entry_payload(3, "b");
    // The byte at 10 is the first one of the name, changed after the checksum was made. The
    // expected event computes the same change again with with_flipped_byte to get the checksum the
    // reader will find.
    const bytes bad_entry =
        tampered_chunk(chunk_id_file_entry, 0, entry_b3_payload, 0, 10);
    bytes entry_payload_65536 = file_entry_payload(3, "b");
    // One byte beyond the largest payload a file entry may have. The reader steps over such a
    // chunk as one of no meaning, so the file that was open stays open and takes the data behind
    // it.
    entry_payload_65536.resize(65536);
    const bytes hello = text_of("hello");
    const bytes big_random = random_bytes(200000, 1);
    const uint32_t hello_sum = payload_checksum_of(hello);
    // The first letter is changed by inverting its bits, from 0x68 to 0x97, which is why the
    // expected strings show \x97. There the string is split after the escape, as the following "e"
    // would otherwise be read as another hexadecimal digit.
    const uint32_t damaged_hello_sum =
        payload_checksum_of(with_flipped_byte(hello, 0));
    const std::string cut_compressed_header = hex(0);

    // Some order rules run through the rows. A file is closed only after the next entry has been
    // announced: "entry; end_file ok 3/3; file b 3". Once damage has ended a file, its remaining
    // data chunks are passed over in silence, up to the next entry. Data without a file is
    // gathered and reported when the run ends: in "runs reported one by one" the second run starts
    // at 8 + 17 + 28 + 19 + 28 = 100.
    return {
        // The signature and the members.
        // A member with no file entry stores nothing: its entry was lost.
        {"signature alone", signature_bytes(),
         "member 0 @0; damage no_entry @0; end"},
        {"an empty file's entry damaged into another kind",
         archive_of({raw_chunk(3, 0, file_entry_payload(0, "a"), 0, 0)}),
         "member 0 @0; damage no_entry @0; end"},
        {"members without an entry before and after one",
         joined({signature_bytes(), normal, signature_bytes()}),
         "member 0 @0; damage no_entry @0; member 1 @8; entry; file a 3; "
         "data abc; end_file ok 3/3; member 2 @63; damage no_entry @63; end"},
        {"empty source", {}, "damage bad_signature; end"},
        {"seven signature bytes", first(signature_bytes(), 7),
         "damage bad_signature; end"},
        {"one signature byte changed", with_flipped_byte(normal, 7),
         "damage bad_signature; end"},
        {"one file", normal, normal_events + "end"},
        {"two members", joined({normal, normal}),
         normal_events + "member 1 @55; entry; file a 3; data abc; "
                         "end_file ok 3/3; end"},
        {"a member begins inside an open file", joined({big_a, normal}),
         "member 0 @0; " + opened_big("a", 3) +
             "end_file shorter 65536/65539; member 1 @" +
             std::to_string(big_a.size()) +
             "; entry; file a 3; data abc; end_file ok 3/3; end"},
        {"a member of the signature alone, then a cut header",
         joined({normal, signature_bytes(), bytes(5, 0)}),
         normal_events + "member 1 @55; damage truncated @63; end"},

        // Chunks stepped over in silence.
        {"chunks of other kinds",
         archive_of({raw_chunk(2, 0, text_of("12345"), 0, 0),
                     file_entry_chunk(block_size + 9, "a"),
                     raw_chunk(16, 1, text_of("x"), 7, 9), full,
                     raw_chunk(0, 0, {}, 0, 0),
                     compressed_chunk(level2_abc9, 9)}),
         "member 0 @0; " + opened_big("a", 9) +
             "data abcabcabc; end_file ok 65545/65545; end"},
        {"file entries of payload 10 and 65536",
         archive_of({file_entry_chunk(block_size + 3, "a"), full,
                     checked_chunk(chunk_id_file_entry, 0, bytes(10, 0), 0),
                     stored_text_chunk("def"),
                     checked_chunk(chunk_id_file_entry, 0, entry_payload_65536,
                                   0),
                     stored_text_chunk("ghi")}),
         "member 0 @0; " + opened_big("a", 3) +
             "data def; damage longer 65542/65539; "
             "end_file longer 65539/65539 by data; end"},

        // File entries.
        {"name ends at its first zero byte",
         archive_of({file_entry_chunk(3, std::string("ab\0cd", 5)), abc}),
         "member 0 @0; entry; file ab 3; data abc; end_file ok 3/3; end"},
        {"empty name",
         archive_of({file_entry_chunk(3, ""), abc}),
         "member 0 @0; entry; file  3; data abc; end_file ok 3/3; end"},
        {"name with directory parts, as stored",
         archive_of({file_entry_chunk(3, "dir\\sub/x"), abc}),
         "member 0 @0; entry; file dir\\sub/x 3; data abc; end_file ok 3/3; "
         "end"},
        {"name_length past the payload",
         archive_of({checked_chunk(chunk_id_file_entry, 0, past_name, 0), abc,
                     entry_a3, abc}),
         "member 0 @0; entry; damage damaged_entry; entry; file a 3; "
         "data abc; end_file ok 3/3; end"},
        {"last name byte not zero",
         archive_of({checked_chunk(chunk_id_file_entry, 0, no_zero, 0), abc}),
         "member 0 @0; entry; damage damaged_entry; end"},
        {"a data chunk whose id became a file entry's",
         archive_of({entry_a3,
                     checked_chunk(chunk_id_file_entry, method_stored,
                                   text_of("abcdefghijklmnop"), 16)}),
         "member 0 @0; entry; file a 3; entry; end_file shorter 0/3; "
         "damage damaged_entry; end"},
        {"file entry that fails its checksum, its data silent",
         archive_of({entry_a3, abc, bad_entry, stored_text_chunk("xyz"),
                     entry_a3, abc}),
         opened + "entry; end_file ok 3/3; damage checksum chunk 1 got " +
             hex(payload_checksum_of(with_flipped_byte(entry_b3_payload, 10))) +
             " want " + hex(payload_checksum_of(entry_b3_payload)) +
             "; entry; file a 3; data abc; end_file ok 3/3; end"},

        // Data chunks that belong to no file.
        {"data before any entry",
         archive_of({stored_text_chunk("zzz"), compressed_chunk(level2_abc9, 9),
                     entry_a3, abc}),
         "member 0 @0; damage no_file 2 @8; " + normal_events.substr(13) +
             "end"},
        {"data after an entry of size 0",
         archive_of({file_entry_chunk(0, "a"), abc,
                     raw_chunk(2, 0, {}, 0, 0),
                     compressed_chunk(level2_abc9, 9)}),
         "member 0 @0; entry; file a 0; end_file ok 0/0; "
         "damage no_file 2 @36; end"},
        {"an entry damaged into another kind, no file before",
         archive_of({raw_chunk(3, 0, entry_b3_payload, 0, 0),
                     stored_text_chunk("xyz"), entry_a3, abc}),
         "member 0 @0; damage no_file 1 @36; " + normal_events.substr(13) +
             "end"},
        {"runs reported one by one",
         archive_of({stored_text_chunk("x"), entry_a3, abc,
                     file_entry_chunk(0, "b"), stored_text_chunk("y"),
                     stored_text_chunk("z")}),
         "member 0 @0; damage no_file 1 @8; entry; file a 3; data abc; "
         "entry; end_file ok 3/3; file b 0; end_file ok 0/0; "
         "damage no_file 2 @100; end"},
        {"data right after a joined signature",
         joined({normal, archive_of({stored_text_chunk("def")})}),
         normal_events + "member 1 @55; damage no_file 1 @63; end"},

        // Damage in the open file.
        {"stored chunk with one changed byte",
         archive_of({file_entry_chunk(10, "a"),
                     tampered_chunk(chunk_id_data, method_stored, hello, 5, 0),
                     stored_text_chunk("world")}),
         "member 0 @0; entry; file a 10; damage checksum chunk 17 got " +
             hex(damaged_hello_sum) + " want " + hex(hello_sum) +
             " [\x97" "ello]; end_file checksum 0/10 by data; end"},
        {"compressed chunk with one changed byte",
         archive_of({file_entry_chunk(block_size + 12, "a"), full,
                     tampered_chunk(chunk_id_data, method_compressed,
                                    level2_abc9, 9, 2),
                     stored_text_chunk("xyz")}),
         "member 0 @0; " + opened_big("a", 12) + "damage checksum chunk 17 got " +
             hex(payload_checksum_of(with_flipped_byte(level2_abc9, 2))) +
             " want " + hex(payload_checksum_of(level2_abc9)) +
             "; end_file checksum 65536/65548 by data; end"},
        {"chunk_extra one more than the block gives",
         archive_of({file_entry_chunk(10, "a"),
                     compressed_chunk(level2_abc9, 10)}),
         "member 0 @0; entry; file a 10; damage decompression; "
         "end_file decompression 0/10 by data; end"},
        {"chunk_extra one less than the block gives",
         archive_of({file_entry_chunk(8, "a"),
                     compressed_chunk(level2_abc9, 8)}),
         "member 0 @0; entry; file a 8; damage decompression; "
         "end_file decompression 0/8 by data; end"},
        {"chunk_extra above the block size, and 0",
         archive_of({file_entry_chunk(9, "a"),
                     compressed_chunk(level2_abc9, 65537),
                     file_entry_chunk(9, "b"),
                     compressed_chunk(level2_abc9, 0xFFFFFFFF),
                     file_entry_chunk(9, "c"),
                     compressed_chunk(level2_abc9, 0)}),
         "member 0 @0; entry; file a 9; damage decompression; "
         "end_file decompression 0/9 by data; entry; file b 9; "
         "damage decompression; end_file decompression 0/9 by data; entry; "
         "file c 9; damage decompression; end_file decompression 0/9 by data; "
         "end"},
        {"payload longer than twice chunk_extra, its checksum not judged",
         archive_of({file_entry_chunk(65536, "a"),
                     raw_chunk(chunk_id_data, method_compressed, big_random, 1,
                               65536)}),
         "member 0 @0; entry; file a 65536; damage decompression; "
         "end_file decompression 0/65536 by data; end"},
        {"stored payload above the block size",
         archive_of({file_entry_chunk(70000, "a"),
                     stored_chunk(first(big_random, 70000))}),
         "member 0 @0; entry; file a 70000; damage decompression; "
         "end_file decompression 0/70000 by data; end"},
        {"method 2",
         archive_of({file_entry_chunk(block_size + 9, "a"), full,
                     checked_chunk(chunk_id_data, 2, text_of("def"), 3),
                     stored_text_chunk("ghi")}),
         "member 0 @0; " + opened_big("a", 9) +
             "damage unknown_method method 2; "
             "end_file unknown_method 65536/65545 by data; end"},
        {"more bytes than announced",
         archive_of({file_entry_chunk(2, "a"), abc, stored_text_chunk("xyz")}),
         "member 0 @0; entry; file a 2; damage longer 3/2; "
         "end_file longer 0/2 by data; end"},
        {"a repeated chunk",
         archive_of({entry_a3, abc, abc}),
         opened + "damage longer 6/3; end_file longer 3/3 by data; end"},
        {"the data of a following file whose entry was damaged",
         archive_of({entry_a3, abc, raw_chunk(3, 0, entry_b3_payload, 0, 0),
                     stored_text_chunk("xyz")}),
         opened + "damage longer 6/3; end_file longer 3/3 by data; end"},
        // Blocks of 1 to 65536 bytes wherever they stand, as a writer that
        // sends what a pipe gave makes them.
        {"short blocks before whole ones",
         archive_of({file_entry_chunk(block_size + 5, "a"),
                     stored_text_chunk("hello"), full,
                     file_entry_chunk(10, "b"), stored_text_chunk("hello"),
                     stored_text_chunk("world")}),
         "member 0 @0; entry; file a 65541; data hello; " + full_data +
             "entry; end_file ok 65541/65541; file b 10; data hello; "
             "data world; end_file ok 10/10; end"},
        {"40000 bytes in blocks of 30000 and 10000",
         archive_of({file_entry_chunk(40000, "a"),
                     stored_chunk(first(big_random, 30000)),
                     full_block_chunk(text_like_bytes(10000, 3))}),
         "member 0 @0; entry; file a 40000; data 30000 bytes; "
         "data 10000 bytes; end_file ok 40000/40000; end"},
        {"a chunk of no meaning between two short blocks",
         archive_of({file_entry_chunk(12, "a"),
                     compressed_chunk(level2_abc9, 9),
                     raw_chunk(2, 0, text_of("12345"), 0, 0), abc}),
         "member 0 @0; entry; file a 12; data abcabcabc; data abc; "
         "end_file ok 12/12; end"},
        {"damage and methods after a short block",
         archive_of({file_entry_chunk(10, "a"), stored_text_chunk("hey"),
                     tampered_chunk(chunk_id_data, method_stored, hello, 5, 0),
                     file_entry_chunk(6, "b"), abc,
                     checked_chunk(chunk_id_data, 2, text_of("def"), 3),
                     file_entry_chunk(6, "c"), abc, stored_chunk({})}),
         "member 0 @0; entry; file a 10; data hey; damage checksum chunk 17 "
         "got " + hex(damaged_hello_sum) + " want " + hex(hello_sum) +
             " [\x97" "ello]; end_file checksum 3/10 by data; entry; "
             "file b 6; data abc; damage unknown_method method 2; "
             "end_file unknown_method 3/6 by data; entry; file c 6; "
             "data abc; damage decompression; "
             "end_file decompression 3/6 by data; end"},
        {"shorter at the next entry and at the end",
         archive_of({file_entry_chunk(block_size + 3, "a"), full,
                     file_entry_chunk(block_size + 3, "b"), full}),
         "member 0 @0; " + opened_big("a", 3) +
             "entry; end_file shorter 65536/65539; file b 65539; " +
             full_data + "end_file shorter 65536/65539; end"},
        {"two files, both levels",
         archive_of({file_entry_chunk(block_size + 9, "a"), full,
                     compressed_chunk(level1_abc9, 9),
                     file_entry_chunk(301, "b"),
                     compressed_chunk(level2_a301, 301)}),
         "member 0 @0; " + opened_big("a", 9) +
             "data abcabcabc; entry; end_file ok 65545/65545; file b 301; "
             "data 301 bytes; end_file ok 301/301; end"},

        // The source ends inside a chunk.
        {"one trailing byte", joined({normal, bytes(1, 0)}),
         opened + "damage truncated @55; end_file ok 3/3; end"},
        {"fifteen trailing bytes", joined({normal, bytes(15, 0x11)}),
         opened + "damage truncated @55; end_file ok 3/3; end"},
        {"a cut header leaves the file short",
         joined({big_a, bytes(7, 0)}),
         "member 0 @0; " + opened_big("a", 3) + "damage truncated @" +
             std::to_string(big_a.size()) +
             "; end_file shorter 65536/65539; end"},
        {"entry payload cut off", first(normal, 30),
         "member 0 @0; entry; damage truncated @8; end"},
        {"stored payload cut off",
         joined({archive_of({file_entry_chunk(10, "a")}),
                 header_bytes(chunk_id_data, method_stored, 10, hello_sum, 10),
                 hello}),
         "member 0 @0; entry; file a 10; damage truncated @36 [hello]; "
         "end_file truncated 0/10 by data; end"},
        {"compressed payload cut off",
         joined({archive_of({file_entry_chunk(9, "a")}),
                 header_bytes(chunk_id_data, method_compressed, 12,
                              payload_checksum_of(level2_abc9), 9),
                 level2_abc9}),
         "member 0 @0; entry; file a 9; damage truncated @36; "
         "end_file truncated 0/9 by data; end"},
        {"impossible payload_size running past the end",
         joined({archive_of({file_entry_chunk(9, "a")}),
                 header_bytes(chunk_id_data, method_compressed, 0x7FFFFFFF,
                              payload_checksum_of(level2_abc9), 9),
                 level2_abc9}),
         "member 0 @0; entry; file a 9; damage decompression; "
         "end_file decompression 0/9 by data; damage truncated @36; end"},
        {"a chunk of no meaning that runs past the end",
         joined({normal, header_bytes(2, 0, 0xFFFFFFF0, 0, 0), bytes(100, 0)}),
         opened + "damage truncated @55; end_file ok 3/3; end"},
        {"data with no file cut off",
         joined({signature_bytes(),
                 header_bytes(chunk_id_data, method_stored, 10, 0, 10)}),
         "member 0 @0; damage no_file 1 @8; damage truncated @8; end"},

        // Files the caller passes over.
        {"skipped file: no data, its damage silent, no end",
         archive_of({entry_a3, abc,
                     tampered_chunk(chunk_id_data, method_stored, hello, 5, 0),
                     file_entry_chunk(3, "b"), stored_text_chunk("xyz")}),
         "member 0 @0; entry; file a 3; entry; file b 3; data xyz; "
         "end_file ok 3/3; end",
         {"a"}},
        {"skipped empty file: the data behind it silent",
         archive_of({file_entry_chunk(0, "a"), abc, stored_text_chunk("xyz")}),
         "member 0 @0; entry; file a 0; end", {"a"}},
        {"skipped file cut off: the cut still shows",
         first(archive_of({entry_a3, stored_text_chunk("abcdef")}), 50),
         "member 0 @0; entry; file a 3; damage truncated @36; end", {"a"}},
    };
}

// Needs no state of its own; it only ties the test below to the type of the rows.
class reader_table : public testing::TestWithParam<walk_case> {};

// What the END event of a walk with these events must tell: the status of
// the first damage or of the first file that did not end whole, else
// RAVELIN_END.
ravelin_status expected_end_status(const std::string& events)
{
    // The statuses that can stand behind "damage" or "end_file" in a transcript. A new kind of
    // damage must be added here, or a walk that meets it would be expected to end as whole.
    const ravelin_status damages[] = {
        RAVELIN_ERROR_BAD_SIGNATURE, RAVELIN_ERROR_DAMAGED_ENTRY,
        RAVELIN_ERROR_CHECKSUM_MISMATCH, RAVELIN_ERROR_TRUNCATED,
        RAVELIN_ERROR_DECOMPRESSION_FAILED, RAVELIN_ERROR_UNKNOWN_METHOD,
        RAVELIN_ERROR_DATA_WITHOUT_FILE, RAVELIN_ERROR_FILE_LONGER,
        RAVELIN_ERROR_FILE_SHORTER, RAVELIN_ERROR_NO_FILE_ENTRY};
    // Goes through the events from left to right, so the first damage or unfinished file decides.
    // "end_file ok" matches nothing and is passed over, while "end_file shorter 65536/65539" gives
    // the status of a shorter file. The text is split at "; ", so no name or data in the table may
    // contain that.
    for (size_t at = 0; at < events.size();) {
        size_t end = events.find("; ", at);
        // When no separator is left, end is npos and the length is huge; substr then takes
        // everything up to the end of the text.
        std::string event = events.substr(at, end - at);
        for (ravelin_status status : damages)
            for (const char* kind : {"damage ", "end_file "})
                if (event.rfind(kind + std::string(status_name(status)), 0) ==
                    0)
                    return status;
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    // No event spoiled the walk, so the END event must carry RAVELIN_END itself.
    return RAVELIN_END;
}

// Each archive is walked twice against the same string. One byte at a time, every header, payload
// and signature is split at every possible place, and none of this may change an event or an
// offset.
TEST_P(reader_table, events_in_memory_and_a_byte_at_a_time)
{
    const walk_case& c = GetParam();
    ravelin_status end_status = RAVELIN_OK;
    EXPECT_EQ(c.events, transcript_of(c.archive, c.skip, &end_status));
    EXPECT_EQ(c.events, trickled_transcript(c.archive, 1, c.skip));
    // Compared as words, so that a failure names both statuses and not two numbers. One side is a
    // std::string, which makes this a comparison of text and not of pointers.
    EXPECT_EQ(status_name(expected_end_status(c.events)),
              std::string(status_name(end_status)))
        << "the walk's end";
}

// The tests are numbered by the position of their row, so a row inserted in the middle shifts the
// numbers of those after it. The name printed with a failure identifies the row reliably.
INSTANTIATE_TEST_SUITE_P(crafted, reader_table,
                         testing::ValuesIn(walk_cases()));

// A source that fails: the walk stops with a read error on that call and
// every later one, wherever the failure falls.
TEST(engine_reader, read_error_is_reported_and_stays)
{
    bytes archive =
        write_with_engine(text_like_bytes(200000, 2), "a", 2).archive;
    // The positions fall into different parts of the archive. 0 and 5 lie in the signature of 8
    // bytes, 20 in the entry's header (8 to 23), 40 in the header of the first data chunk (36 to
    // 51), and the last is the archive's final byte.
    for (size_t fail_at : {size_t{0}, size_t{5}, size_t{20}, size_t{40},
                           size_t{30000}, archive.size() - 1}) {
        SCOPED_TRACE("fails at " + std::to_string(fail_at));
        std::string text = trickled_transcript(archive, 4096, {}, fail_at);
        const std::string error = "error read error";
        // Makes sure the subtraction in the next check cannot go below 0 when the transcript is
        // shorter than the expected ending.
        ASSERT_GE(text.size(), error.size());
        // Only the ending is compared, since the events before it depend on where the failure
        // falls. Nothing may follow the error, neither an end_file nor "end".
        EXPECT_EQ(error, text.substr(text.size() - error.size()));
    }
    // The counterpart without a failure: the same source in pieces of 4096 gives the full walk, so
    // the errors above come from fail_at and not from the splitting.
    EXPECT_EQ(trickled_transcript(archive, 4096),
              transcript_of(archive));
}

TEST(engine_reader, skip_file_out_of_turn_and_thread_counts_refused)
{
    bytes archive =
        archive_of({file_entry_chunk(3, "a"), stored_text_chunk("abc")});
    ravelin_source* source = nullptr;
    ASSERT_EQ(RAVELIN_OK,
              ravelin_source_from_memory(archive.data(), archive.size(),
                                         &source));
    ravelin_reader* reader = nullptr;
    ASSERT_EQ(RAVELIN_OK,
              ravelin_reader_create(nullptr, source, &reader));
    ravelin_event event;
    // Skipping is allowed only while a file is open. The refusals here cover the time before the
    // first event, after the member, after the entry's start and after the file's end. None of
    // them may disturb the walk, whose next event is checked each time.
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_reader_skip_file(reader));
    ASSERT_EQ(RAVELIN_OK, ravelin_reader_next(reader, &event));
    EXPECT_EQ(RAVELIN_EVENT_MEMBER, event.kind);
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_reader_skip_file(reader));
    ASSERT_EQ(RAVELIN_OK, ravelin_reader_next(reader, &event));
    EXPECT_EQ(RAVELIN_EVENT_ENTRY_START, event.kind);
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_reader_skip_file(reader));
    ASSERT_EQ(RAVELIN_OK, ravelin_reader_next(reader, &event));
    ASSERT_EQ(RAVELIN_EVENT_FILE, event.kind);
    // The name also ends in a zero byte that its length does not count, so it can be used as a C
    // string.
    EXPECT_EQ('\0', event.name[event.name_length]);
    ASSERT_EQ(RAVELIN_OK, ravelin_reader_next(reader, &event));
    EXPECT_EQ(RAVELIN_EVENT_DATA, event.kind);
    ASSERT_EQ(RAVELIN_OK, ravelin_reader_next(reader, &event));
    EXPECT_EQ(RAVELIN_EVENT_FILE_END, event.kind);
    EXPECT_EQ(RAVELIN_ERROR_OUT_OF_TURN, ravelin_reader_skip_file(reader));
    EXPECT_EQ(RAVELIN_END, ravelin_reader_next(reader, &event));
    // A missing event is a bad argument even after the end of the walk.
    EXPECT_EQ(RAVELIN_ERROR_BAD_ARGUMENT,
              ravelin_reader_next(reader, nullptr));
    ravelin_reader_free(reader);

    // A thread count above RAVELIN_MOST_THREADS is refused before anything
    // is obtained; up to it, every count walks.
    const std::pair<uint32_t, ravelin_status> thread_rows[] = {
        {RAVELIN_MOST_THREADS, RAVELIN_OK},
        {RAVELIN_MOST_THREADS + 1, RAVELIN_ERROR_BAD_ARGUMENT},
        {20000, RAVELIN_ERROR_BAD_ARGUMENT},
        {0xFFFFFFFFu, RAVELIN_ERROR_BAD_ARGUMENT},
    };
    for (const auto& r : thread_rows) {
        SCOPED_TRACE(r.first);
        ravelin_reader_options options;
        ravelin_reader_options_init(&options);
        options.threads = r.first;
        // A non-null value that is no reader, put there so that the check below can tell whether a
        // refused creation really sets the pointer to null. It must never be used as a reader.
        reader = reinterpret_cast<ravelin_reader*>(&options);
        // The source has already been walked to its end, which does not matter here, as these
        // readers are created and freed without being asked for an event.
        EXPECT_EQ(r.second, ravelin_reader_create(&options, source, &reader));
        EXPECT_EQ(r.second == RAVELIN_OK, reader != nullptr);
        ravelin_reader_free(reader);
    }
    ravelin_source_free(source);
}

// What the writer writes, the reader gives back byte for byte, the
// announced size and the name included.
TEST(engine_round_trip, writer_to_reader_in_memory)
{
    // 65567 is one block and 31 bytes; 1000000 is fifteen blocks and 16960 bytes. The sizes 0, 1
    // and 31 stay far below a block, and 65536 fills one exactly.
    for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{65536},
                        size_t{65567}, size_t{1000000}}) {
        for (int level : {1, 2}) {
            SCOPED_TRACE(std::to_string(size) + " bytes at level " +
                         std::to_string(level));
            bytes data = text_like_bytes(size, static_cast<uint32_t>(size));
            bytes archive = write_with_engine(data, "name.txt", level).archive;
            ravelin_source* source = nullptr;
            ASSERT_EQ(RAVELIN_OK,
                      ravelin_source_from_memory(archive.data(),
                                                 archive.size(), &source));
            ravelin_reader* reader = nullptr;
            ASSERT_EQ(RAVELIN_OK,
                      ravelin_reader_create(nullptr, source, &reader));
            ravelin_event event;
            bytes back;
            // The order of the kinds of event, with neighbours of the same kind counted once. A
            // file of sixteen blocks thus gives the same list as a file of one.
            std::vector<ravelin_event_kind> kinds;
            while (ravelin_reader_next(reader, &event) == RAVELIN_OK) {
                if (kinds.empty() || event.kind != kinds.back())
                    kinds.push_back(event.kind);
                if (event.kind == RAVELIN_EVENT_FILE) {
                    EXPECT_EQ("name.txt",
                              std::string(event.name, event.name_length));
                    EXPECT_EQ(size, event.file_size);
                }
                if (event.kind == RAVELIN_EVENT_DATA)
                    back.insert(back.end(), event.data,
                                event.data + event.length);
                if (event.kind == RAVELIN_EVENT_FILE_END) {
                    EXPECT_EQ(RAVELIN_OK, event.status);
                }
            }
            // The loop also stops at an error, so this check is what shows that the walk reached
            // its end.
            EXPECT_EQ(RAVELIN_EVENT_END, event.kind);
            EXPECT_TRUE(data == back);
            std::vector<ravelin_event_kind> expected = {
                RAVELIN_EVENT_MEMBER, RAVELIN_EVENT_ENTRY_START,
                RAVELIN_EVENT_FILE, RAVELIN_EVENT_DATA,
                RAVELIN_EVENT_FILE_END};
            // An empty file has no data chunk and so no DATA event, which is the element at index
            // 3.
            if (size == 0)
                expected.erase(expected.begin() + 3);
            EXPECT_EQ(expected, kinds);
            ravelin_reader_free(reader);
            ravelin_source_free(source);
        }
    }
}

// A chunk of no meaning past 4 GiB, sparse in a regular file, is passed
// over by a skip of the descriptor, not read; cut one byte short, it is
// still found cut off.
TEST(engine_reader, regular_file_skips_long_payloads)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs open(2) on a sparse file";
#else
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "whole");
        scratch_dir dir;
        std::string path = dir / "big.frw";
        // The chunk starts at 8, has a header of 16 and this payload, so it ends at 8 + 16 +
        // 4294967280 = 4294967304. That is 8 bytes past 4 GiB, so the chunks behind it are found
        // only if offsets are kept in 64 bits.
        const uint32_t payload_size = 0xFFFFFFF0u;
        bytes head = archive_of({header_bytes(2, 0, payload_size, 0, 0)});
        write_file(path, head);
        uint64_t end = head.size() + uint64_t{payload_size};
        // Makes the file longer without writing the payload; the added part reads as zeros. The
        // cut file lacks just the payload's last byte, which a seek alone would not notice, as one
        // can seek past the end of a file.
        std::filesystem::resize_file(path, cut ? end - 1 : end);
        // Only the whole file gets something behind the long chunk. Finding this entry and its
        // data proves that the skip landed on the right byte.
        if (!cut) {
            bytes tail = joined({file_entry_chunk(3, "a"),
                                 stored_text_chunk("abc")});
            FILE* file = std::fopen(path.c_str(), "ab");
            ASSERT_NE(nullptr, file);
            ASSERT_EQ(tail.size(),
                      std::fwrite(tail.data(), 1, tail.size(), file));
            ASSERT_EQ(0, std::fclose(file));
        }
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ravelin_source* source = nullptr;
        ASSERT_EQ(RAVELIN_OK, ravelin_source_from_fd(fd, &source));
        // The cut is reported at 8, where the chunk begins, although the missing byte is more than
        // 4 GiB further on.
        std::string expected =
            cut ? "member 0 @0; damage truncated @8; end"
                : "member 0 @0; entry; file a 3; data abc; end_file ok 3/3; end";
        EXPECT_EQ(expected, transcript(source));
        ravelin_source_free(source);
        close(fd);
    }
#endif
}

// Written into one end of a pipe by one thread and read from the other by
// another: neither side seeks. The reader's events are those of the same
// archive in memory.
TEST(engine_round_trip, through_a_pipe)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs pipe(2)";
#else
    int ends[2];
    // ends[0] is the side to read from and ends[1] the side to write to.
    ASSERT_EQ(0, pipe(ends));
    bytes data = text_like_bytes(3000000, 11);
    // Written to memory with the same name and level. Its transcript is the standard for the one
    // read from the pipe.
    bytes expected = write_with_engine(data, "piped", 1).archive;
    // Starts as an error, so it can only become RAVELIN_OK through the writer's own calls.
    ravelin_status write_status = RAVELIN_ERROR_OUT_OF_TURN;
    // Needs a thread of its own: a pipe holds only a limited amount, and a write to a full one
    // waits until the other side reads.
    std::thread writer_thread([&] {
        ravelin_sink* sink = nullptr;
        ravelin_sink_to_fd(ends[1], &sink);
        ravelin_writer_options options;
        ravelin_writer_options_init(&options);
        options.level = 1;
        options.name = "piped";
        options.name_length = 5;
        // The size is announced in advance. A pipe cannot be sought, so an entry with an unknown
        // size could not be patched later.
        options.file_size = data.size();
        ravelin_writer* writer = nullptr;
        write_status = ravelin_writer_create(&options, sink, &writer);
        if (write_status == RAVELIN_OK)
            write_status = ravelin_writer_start(writer);
        if (write_status == RAVELIN_OK)
            write_status =
                ravelin_writer_write(writer, data.data(), data.size());
        if (write_status == RAVELIN_OK)
            write_status = ravelin_writer_finish(writer);
        ravelin_writer_free(writer);
        ravelin_sink_free(sink);
        // Closing the writing end is what lets the reader see the end of the source. If it stayed
        // open, the reader would go on waiting for more bytes. It is closed on every path, also
        // after a failed write.
        close(ends[1]);
    });
    ravelin_source* source = nullptr;
    ASSERT_EQ(RAVELIN_OK, ravelin_source_from_fd(ends[0], &source));
    bytes back;
    // Returns only once the writer has closed its end, since the walk goes on to the end of the
    // source.
    std::string piped = transcript(source, {}, &back);
    ravelin_source_free(source);
    // Joined before write_status is read, as the other thread sets it, and before the reading end
    // is closed, as a write to a pipe without a reader fails.
    writer_thread.join();
    close(ends[0]);
    EXPECT_EQ(RAVELIN_OK, write_status);
    EXPECT_EQ(transcript_of(expected), piped);
    // The transcript shows each block only by its length, so the contents are compared here.
    EXPECT_TRUE(data == back);
    // Equal transcripts would also result if both walks failed in the same way; this makes sure
    // that the file was whole.
    EXPECT_NE(std::string::npos, piped.find("end_file ok 3000000/3000000"));

    // A pipe cannot seek.
    ASSERT_EQ(0, pipe(ends));
    ravelin_sink* sink = nullptr;
    ASSERT_EQ(RAVELIN_OK, ravelin_sink_to_fd(ends[1], &sink));
    // Even position 0, where nothing would have to move, is refused, because the descriptor itself
    // does not support seeking.
    EXPECT_EQ(RAVELIN_ERROR_NOT_SEEKABLE, seek_sink(sink, 0));
    ravelin_sink_free(sink);
    close(ends[0]);
    close(ends[1]);
#endif
}

}  // namespace
