/*
 * Checks the first eight bytes of archive_signature against a copy spelled out here.
 */
#include "archive/archive.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(archive_signature, bytes)
{
    const uint8_t expected[] = {0x89, 0x46, 0x52, 0x57, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(0, memcmp(expected, archive_signature, 8));
}
