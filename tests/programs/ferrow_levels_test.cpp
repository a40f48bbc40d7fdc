// ferrow -3 to -9 write, block for block, what compress_at_level gives at
// their level.
#include "lib/archive/chunks.h"
#include "lib/codec/codec.h"
#include "tests/codec/block_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

// Packs one input at each level from 3 to 9, then walks the archive by payload_size, comparing
// every data payload with a direct compress_strong call on the same slice of input.
constexpr int first_level = 3;
constexpr int last_level = 9;

// ferrow -N writes, for every block, what compress_at_level gives at N.
TEST(strong_levels, ferrow_writes_the_blocks_of_its_level)
{
    const bytes data = mixed_stretches(70000, 9);
    scratch_dir dir;
    write_file(dir / "in", data);
    for (int level = first_level; level <= last_level; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        // A separate output per level, in3 to in9, so no level can read an archive left by
        // another.
        const std::string archive = dir / ("in" + std::to_string(level));
        const run_result run = run_program(
            FERROW_PATH, {"-" + std::to_string(level), dir / "in", archive});
        ASSERT_EQ(0, run.exit_status) << run.out;
        const bytes written = read_file(archive);
        size_t at = 8;  // the signature
        const chunk_header entry = decode_chunk_header(&written[at]);
        // Steps over the file entry, leaving at on the first data chunk's header.
        at += chunk_header_size + entry.payload_size;
        for (size_t start = 0; start < data.size(); start += 65536) {
            // A missing chunk ends the test here, before its header would be read past the end of
            // written.
            ASSERT_LE(at + chunk_header_size, written.size());
            const chunk_header chunk = decode_chunk_header(&written[at]);
            at += chunk_header_size;
            const bytes block(written.begin() + at,
                              written.begin() + at + chunk.payload_size);
            at += chunk.payload_size;
            // The last block is clipped: 70000 bytes give 65536, then 4464.
            const bytes part(data.begin() + start,
                             data.begin() + std::min(data.size(), start + 65536));
            EXPECT_EQ(compress_strong(level, part), block);
        }
        // Bytes left after the last expected block would show here.
        EXPECT_EQ(written.size(), at);
    }
}

}  // namespace
