#include "lib/archive/chunks.h"
#include "ravelin/archive.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

bytes signature_bytes()
{
    return {0x89, 0x46, 0x52, 0x57, 0x0D, 0x0A, 0x1A, 0x0A};
}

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

FILE* open_or_fail(const std::string& path, const char* mode)
{
    FILE* file = std::fopen(path.c_str(), mode);
    EXPECT_NE(nullptr, file) << path;
    return file;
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

TEST(archive_signature, only_the_first_eight_bytes_decide)
{
    struct signature_case {
        bytes content;
        bool is_archive;
    };
    std::vector<signature_case> cases;
    bytes signature = signature_bytes();
    for (size_t n = 0; n < 8; ++n)  // every proper prefix, the empty file too
        cases.push_back({bytes(signature.begin(), signature.begin() + n),
                         false});
    cases.push_back({signature, true});
    bytes followed = signature;
    followed.insert(followed.end(), {0x00, 0xFF, 0x89});
    cases.push_back({followed, true});
    for (size_t i = 0; i < 8; ++i) {
        bytes damaged = followed;
        damaged[i] ^= 0x20;
        cases.push_back({damaged, false});
    }

    scratch_dir dir;
    std::string path = dir / "probe";
    for (const signature_case& c : cases) {
        write_file(path, c.content);
        FILE* in = open_or_fail(path, "rb");
        ASSERT_NE(nullptr, in);
        std::fseek(in, 0, SEEK_END);  // the test must rewind on its own
        std::fgetc(in);               // and clear the end-of-file state
        EXPECT_EQ(c.is_archive, has_archive_signature(in))
            << c.content.size() << " bytes";
        EXPECT_EQ(0, std::ftell(in));
        int first = c.content.empty() ? EOF : c.content[0];
        EXPECT_EQ(first, std::fgetc(in)) << c.content.size() << " bytes";
        std::fclose(in);
    }
}

TEST(progress_line, name_field)
{
    struct field_case {
        const char* name;
        const char* field;
    };
    const field_case cases[] = {
        {"", "                ["},
        {"a", "a               ["},
        {"abcdefghijklmno", "abcdefghijklmno ["},
        {"abcdefghijklmnop", "abcdefghijklm.. ["},
        {"a name far longer than the field", "a name far lo.. ["},
    };
    for (const field_case& c : cases) {
        char field[name_field_size + 1];
        std::memset(field, 'x', sizeof field);
        format_name_field(c.name, field);
        EXPECT_STREQ(c.field, field) << c.name;
    }
}

TEST(progress_line, marks_for_bytes_done)
{
    struct marks_case {
        uint32_t done;
        uint32_t total;
        uint32_t marks;
    };
    const marks_case cases[] = {
        {0, 0, 0},  // an empty file, and one that grew after measuring
        {5, 0, 0},
        {3, 3, 50},
        {1, 3, 16},
        // a 200000-byte file after each of its four blocks: 16, 16, 17, 1
        {65536, 200000, 16},
        {131072, 200000, 32},
        {196608, 200000, 49},
        {200000, 200000, 50},
        {16777215, 16777215, 50},  // the largest total taken unshifted
        {8388607, 16777215, 24},
        // shifted by 8: 335550 * 100 / 16777471 would give 1 mark
        {335550, 16777471, 0},
        {335616, 16777471, 1},
        // unshifted, done * 100 would wrap around 32 bits
        {0x7FFFFFFF, 0x7FFFFFFF, 50},
        {0x40000000, 0x7FFFFFFF, 25},
    };
    for (const marks_case& c : cases)
        EXPECT_EQ(c.marks, progress_target(c.done, c.total))
            << c.done << " of " << c.total;
}
