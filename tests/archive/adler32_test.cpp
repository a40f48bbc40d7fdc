#include "lib/archive/chunks.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#ifdef FERROW_HAVE_ZLIB
#include <zlib.h>
#endif

#include <cstdint>
#include <vector>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

// The checksum from its definition, one byte and one reduction at a time,
// in 64-bit sums that cannot overflow: the yardstick for start values
// whose halves lie beyond 65520, where zlib's shortcuts may differ.
uint32_t adler32_by_bytes(uint32_t checksum, const uint8_t* data,
                          int32_t length)
{
    if (length <= 0)
        return checksum;
    uint64_t s1 = checksum & 0xFFFF;
    uint64_t s2 = checksum >> 16;
    for (int32_t i = 0; i < length; ++i) {
        s1 = (s1 + data[i]) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    return static_cast<uint32_t>(s2 << 16 | s1);
}

// zlib is the independent yardstick where the build has it (cross builds
// may not); the definition by bytes stands in otherwise.
uint32_t zlib_adler32(uint32_t checksum, const uint8_t* data, size_t length)
{
#ifdef FERROW_HAVE_ZLIB
    return static_cast<uint32_t>(
        adler32(checksum, data, static_cast<uInt>(length)));
#else
    return adler32_by_bytes(checksum, data, static_cast<int32_t>(length));
#endif
}

// Lengths around the vector width, the reduction run of 5552 bytes and its
// multiples, the block size and beyond.
std::vector<int32_t> interesting_lengths()
{
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 100; ++n)
        lengths.push_back(n);
    for (int32_t run : {5552, 2 * 5552, 3 * 5552, 12 * 5552})
        for (int32_t delta = -17; delta <= 17; ++delta)
            lengths.push_back(run + delta);
    for (int32_t n : {255, 256, 257, 4095, 4096, 65535, 65536, 65537})
        lengths.push_back(n);
    return lengths;
}

bytes all_ff(size_t n) { return bytes(n, 0xFF); }

}  // namespace

TEST(adler32, known_values)
{
    struct known {
        const char* text;
        size_t length;
        uint32_t checksum;
    };
    // The file entry payloads of an empty file and of abc stored as "a",
    // the stored payload "abc", and a classic test word.
    static const known cases[] = {
        {"\0\0\0\0\0\0\0\0\2\0a", 12, 0x00D60064},
        {"\3\0\0\0\0\0\0\0\2\0a", 12, 0x00FA0067},
        {"abc", 3, 0x024D0127},
        {"Wikipedia", 9, 0x11E60398},
    };
    for (const known& c : cases)
        EXPECT_EQ(c.checksum, adler32_accumulate(1, c.text,
                                                 static_cast<int32_t>(c.length)))
            << c.text;
}

TEST(adler32, matches_zlib_for_every_length_start_and_alignment)
{
    const bytes noise = random_bytes(65537 + 12 * 5552 + 64, 7);
    const bytes ones = all_ff(noise.size());
    const uint32_t starts[] = {1, 0, 0xFFF0FFF0, 0x12345678, 0xABCD0001};
    for (const bytes* data : {&noise, &ones}) {
        for (int32_t n : interesting_lengths()) {
            for (uint32_t start : starts) {
                for (size_t offset : {0, 1, 7, 15}) {
                    const uint8_t* p = data->data() + offset;
                    ASSERT_EQ(zlib_adler32(start, p, n),
                              adler32_accumulate(start, p, n))
                        << "length " << n << " start " << start
                        << " offset " << offset;
                }
            }
        }
    }
}

TEST(adler32, matches_zlib_on_megabytes)
{
    const bytes noise = random_bytes(5 * 1024 * 1024 + 13, 11);
    const bytes text = text_like_bytes(3 * 1024 * 1024 + 3, 12);
    const bytes ones = all_ff(4 * 1024 * 1024 + 1);
    for (const bytes* data : {&noise, &text, &ones}) {
        const int32_t n = static_cast<int32_t>(data->size());
        EXPECT_EQ(zlib_adler32(1, data->data(), data->size()),
                  adler32_accumulate(1, data->data(), n));
    }
}

// Halves of 65521 to 65535 are not reduced values; the sums must still
// come out as if reduced after every byte, and must not overflow.
TEST(adler32, start_values_beyond_the_modulus)
{
    const bytes noise = random_bytes(65537 + 12 * 5552, 21);
    const bytes ones = all_ff(noise.size());
    const uint32_t starts[] = {0xFFFFFFFF, 0xFFF10000, 0x0000FFF1,
                               0xFFF1FFF1, 0xFFFF0001, 0x0001FFFF,
                               0xFFF5FFFE};
    for (const bytes* data : {&noise, &ones})
        for (int32_t n : interesting_lengths())
            for (uint32_t start : starts)
                ASSERT_EQ(adler32_by_bytes(start, data->data(), n),
                          adler32_accumulate(start, data->data(), n))
                    << "length " << n << " start " << start;
}

TEST(adler32, non_positive_length_returns_the_checksum_unread)
{
    for (uint32_t start : {1u, 0u, 0xFFFFFFFFu, 0xFFF1FFF1u, 0x12345678u})
        for (int32_t n : {0, -1, -65536, INT32_MIN})
            EXPECT_EQ(start, adler32_accumulate(start, nullptr, n));
}

TEST(adler32, pieces_give_the_value_of_one_pass)
{
    const bytes data = random_bytes(300000, 31);
    const uint32_t whole = adler32_accumulate(
        1, data.data(), static_cast<int32_t>(data.size()));
    // Piece sizes cycle through odd lengths around the vector width and the
    // reduction run, with empty and negative pieces in between.
    const int32_t pieces[] = {1, 0, 15, 16, 17, -3, 5551, 5553, 31, 65536,
                              3, 11104, 7, 0, 40000};
    uint32_t checksum = 1;
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        int32_t n = pieces[i % (sizeof pieces / sizeof pieces[0])];
        if (n > 0 && at + static_cast<size_t>(n) > data.size())
            n = static_cast<int32_t>(data.size() - at);
        checksum = adler32_accumulate(checksum, data.data() + at, n);
        if (n > 0)
            at += static_cast<size_t>(n);
    }
    EXPECT_EQ(whole, checksum);
    EXPECT_EQ(zlib_adler32(1, data.data(), data.size()), whole);
}
