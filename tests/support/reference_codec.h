// A plain byte-at-a-time transcription of the block codec, kept in the tests
// as the yardstick for the fast implementation: for every input the fast
// compressors must give exactly these bytes, and the fast decoder exactly
// this result and these output bytes.
#ifndef RAVELIN_REFERENCE_CODEC_H
#define RAVELIN_REFERENCE_CODEC_H

#include <cstdint>
#include <vector>

std::vector<uint8_t> reference_compress_level1(const std::vector<uint8_t>& input);
std::vector<uint8_t> reference_compress_level2(const std::vector<uint8_t>& input);

// Result and output as decompress_block gives them (output holds maxout
// bytes, the untouched ones left at their start value).
int32_t reference_decompress(const uint8_t* input, uint32_t length,
                             uint8_t* output, uint32_t maxout);

#endif  // RAVELIN_REFERENCE_CODEC_H
