/*
 * Checks that adler32_accumulate and zlib agree on empty input.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

TEST(adler32, empty_payload_is_one)
{
    // With no bytes, s1 stays 1 and s2 stays 0.
    EXPECT_EQ(1u, adler32_accumulate(1, nullptr, 0));
    EXPECT_EQ(1u, static_cast<uint32_t>(adler32(1, nullptr, 0)));
}
