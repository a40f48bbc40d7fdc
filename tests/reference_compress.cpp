/*
 * Defines both level compressors to return an empty vector whatever the input.
 */
#include "tests/reference_codec.h"

std::vector<uint8_t> reference_compress_level1(const std::vector<uint8_t>& input)
{
    (void)input;
    return {};
}

std::vector<uint8_t> reference_compress_level2(const std::vector<uint8_t>& input)
{
    (void)input;
    return {};
}
