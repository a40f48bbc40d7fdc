// Arbitrary bytes as a compressed block (layout in block_input.h), decoded
// by decompress_block and by the byte-at-a-time reference decoder of the
// tests: the same result and, for an accepted block, the same bytes, so that
// the bulk moves never give other bytes than a copy of one byte at a time.
// Past the result the output holds nothing that callers may use: the bulk
// moves may spill there, as long as they stay below maxout. ravelin_decompress
// gives the same bytes, and where both reject the block it says too little
// room exactly when the reference accepts the block with room for any
// expansion.
#include "lib/codec/codec.h"
#include "fuzz/block_input.h"
#include "tests/support/reference_codec.h"

#include <cstdlib>

namespace {

// Room for what any block of the fuzzer's at most 32768 bytes expands to:
// a length extension byte stands for at most 255 output bytes.
constexpr uint32_t any_expansion = 1u << 24;

int32_t expected_status(const block_input& in, int32_t result)
{
    if (result > 0 || in.length == 0)
        return result;
    static uint8_t* roomy = new uint8_t[any_expansion];
    return reference_decompress(in.block, in.length, roomy, any_expansion) > 0
               ? RAVELIN_ERROR_OUTPUT_TOO_SMALL
               : RAVELIN_ERROR_CORRUPT_BLOCK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    block_input in;
    if (!take_block_input(data, size, &in))
        return 0;
    uint8_t* fast = exact_output(0, in.maxout, 0x5A);
    uint8_t* reference = exact_output(1, in.maxout, 0x5A);

    int32_t result = decompress_block(in.block, in.length, fast, in.maxout);
    if (result != reference_decompress(in.block, in.length, reference,
                                       in.maxout) ||
        std::memcmp(fast, reference, static_cast<size_t>(result)) != 0)
        std::abort();

    if (in.length <= any_expansion / 256 &&
        ravelin_decompress(in.block, int32_t(in.length), fast,
                           int32_t(in.maxout)) != expected_status(in, result))
        std::abort();

    delete[] in.block;
    return 0;
}
