#include "lib/archive/chunks.h"
#include "ravelin/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"
#include "ravelin/archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

struct header_case {
    chunk_header fields;
    bytes encoded;
    chunk_header decoded;  // chunk_id and chunk_options cut to 16 bits
};

// The two headers of the worked three-byte archive, the file entry header of
// the empty one, and a header whose every byte differs so that a swapped or
// shifted byte shows.
const header_case header_cases[] = {
    {{1, 0, 12, 0x00D60064, 0},
     {0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x64, 0x00, 0xD6, 0x00,
      0x00, 0x00, 0x00, 0x00},
     {1, 0, 12, 0x00D60064, 0}},
    {{1, 0, 12, 0x00FA0067, 0},
     {0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x67, 0x00, 0xFA, 0x00,
      0x00, 0x00, 0x00, 0x00},
     {1, 0, 12, 0x00FA0067, 0}},
    {{17, 0, 3, 0x024D0127, 3},
     {0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x27, 0x01, 0x4D, 0x02,
      0x03, 0x00, 0x00, 0x00},
     {17, 0, 3, 0x024D0127, 3}},
    {{0x12345, 0xABCDEF01, 0x04030201, 0x08070605, 0xFFFFFFFE},
     {0x45, 0x23, 0x01, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
      0xFE, 0xFF, 0xFF, 0xFF},
     {0x2345, 0xEF01, 0x04030201, 0x08070605, 0xFFFFFFFE}},
};

void expect_fields(const chunk_header& expected, const chunk_header& actual)
{
    EXPECT_EQ(expected.chunk_id, actual.chunk_id);
    EXPECT_EQ(expected.chunk_options, actual.chunk_options);
    EXPECT_EQ(expected.payload_size, actual.payload_size);
    EXPECT_EQ(expected.payload_checksum, actual.payload_checksum);
    EXPECT_EQ(expected.chunk_extra, actual.chunk_extra);
}


}  // namespace

TEST(chunk_header, encodes_and_decodes_every_field)
{
    for (const header_case& c : header_cases) {
        uint8_t encoded[chunk_header_size];
        encode_chunk_header(c.fields, encoded);
        EXPECT_EQ(c.encoded, bytes(encoded, encoded + chunk_header_size));
        expect_fields(c.decoded, decode_chunk_header(c.encoded.data()));
    }
}

TEST(archive_signature, is_the_eight_bytes_of_the_public_header)
{
    EXPECT_EQ(signature_bytes(),
              bytes(archive_signature, archive_signature + signature_size));
    const char* const published = RAVELIN_SIGNATURE;
    EXPECT_EQ(signature_bytes(),
              bytes(published, published + RAVELIN_SIGNATURE_SIZE));
}


// The signature, an entry with the longest name (16 + 65535 bytes) and
// 16 + 67584 bytes for each block begun: the room a program reserves for
// the archive of a file.
TEST(archive_bound, covers_the_entry_and_every_block_at_its_largest)
{
    struct bound_case {
        uint64_t file_size;
        uint64_t bound;
    };
    const uint64_t entry = 8 + 16 + 65535;
    const uint64_t block = 16 + 67584;
    const bound_case cases[] = {
        {0, entry},
        {1, entry + block},
        {65536, entry + block},
        {65537, entry + 2 * block},
        {0xFFFFFFFFu, entry + 65536 * block},
    };
    for (const bound_case& c : cases)
        EXPECT_EQ(c.bound, ravelin_archive_bound(c.file_size)) << c.file_size;
}
