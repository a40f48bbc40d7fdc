// Arbitrary bytes as a compressed block (layout in block_input.h), made
// into a batch of variants (other capacities, cuts, the other level) that
// ravelin_decompress_blocks decodes side by side: each variant's result and
// its decoded bytes must be those of decompress_block on it alone, and
// nothing may be read or written outside any buffer.
#include "lib/codec/codec.h"
#include "fuzz/block_input.h"

#include <cstdlib>

namespace {

constexpr int variants = output_slots / 2;

struct variant {
    uint32_t length;  // a prefix of the block
    uint32_t maxout;
    bool other_level;  // byte 0 with its lowest level bit flipped
};

// The block as it is, with a byte more and a byte less room, with room to
// spare, cut by a quarter and by one byte, and at the other level.
void make_variants(uint32_t length, uint32_t maxout, variant* out)
{
    const uint32_t less = maxout > 0 ? maxout - 1 : 0;
    const uint32_t more = maxout < maxout_mask ? maxout + 1 : maxout;
    const uint32_t spare = maxout + 300 <= maxout_mask ? maxout + 300 : maxout;
    const uint32_t cut = length > 0 ? length - 1 : 0;
    const variant all[variants] = {{length, maxout, false},
                                   {length, less, false},
                                   {length, spare, false},
                                   {length - length / 4, more, false},
                                   {cut, maxout, false},
                                   {length, spare, true}};
    for (int i = 0; i < variants; ++i)
        out[i] = all[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    block_input in;
    if (!take_block_input(data, size, &in))
        return 0;
    variant v[variants];
    make_variants(in.length, in.maxout, v);
    const void* inputs[variants];
    uint32_t lengths[variants];
    void* outputs[variants];
    uint32_t capacities[variants];
    int32_t results[variants];
    uint8_t* blocks[variants];
    for (int i = 0; i < variants; ++i) {
        blocks[i] = new uint8_t[v[i].length];
        std::memcpy(blocks[i], in.block, v[i].length);
        if (v[i].other_level && v[i].length > 0)
            blocks[i][0] ^= 0x20;
        inputs[i] = blocks[i];
        lengths[i] = v[i].length;
        capacities[i] = v[i].maxout;
        outputs[i] = exact_output(i, v[i].maxout, uint8_t(0x3C + i));
    }
    ravelin_decompress_blocks(variants, inputs, lengths, outputs, capacities,
                              results);
    for (int i = 0; i < variants; ++i) {
        uint8_t* alone = exact_output(variants + i, v[i].maxout,
                                      uint8_t(0x3C + i));
        if (decompress_block(blocks[i], lengths[i], alone, capacities[i]) !=
                results[i] ||
            std::memcmp(alone, outputs[i],
                        size_t(results[i] > 0 ? results[i] : 0)) != 0)
            std::abort();
        delete[] blocks[i];
    }
    delete[] in.block;
    return 0;
}
