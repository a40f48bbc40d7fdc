// The program layer's own jobs around archives: telling an archive by its
// first bytes, and the progress line's name field and marks.
#include "programs/common/archive_files.h"
#include "programs/common/progress.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
