// Arbitrary bytes as a compressed block (layout in block_input.h), decoded
// by decompress_block and by the byte-at-a-time reference decoder of the
// tests: the same result and, for an accepted block, the same bytes, so that
// the bulk moves never give other bytes than a copy of one byte at a time.
// Past the result the output holds nothing that callers may use: the bulk
// moves may spill there, as long as they stay below maxout.
#include "codec/codec.h"
#include "fuzz/block_input.h"
#include "tests/reference_codec.h"

#include <cstdlib>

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

    delete[] in.block;
    return 0;
}
