/*
 * Ravelin block codec: a byte-aligned LZ77 block format with two levels.
 *
 * A block is one or more tokens with no header beyond the level marker in
 * the top three bits of byte 0, no length field and no end marker: the
 * caller keeps both the compressed and the uncompressed size.
 *
 * Buffer rules that every caller keeps:
 *   - The compressors take no output capacity. A block is at most
 *     length + ceil(length / 32) bytes, but while working a compressor may
 *     write one byte more (a control byte reserved for a literal run that
 *     never comes). Give it at least length + length / 32 + 1 bytes:
 *     67585 bytes for a 65536-byte input.
 *   - decompress_block writes only inside output[0 .. maxout - 1] and reads
 *     only inside input[0 .. length - 1], whatever the block holds.
 *   - The input and output buffers of one call never overlap.
 *
 * No operation allocates memory, keeps state between calls or touches
 * anything but its arguments and its own stack frame, so calls on separate
 * buffers are independent and may run on several threads at once.
 */
#ifndef RAVELIN_CODEC_H
#define RAVELIN_CODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The codec's version text, printed by both programs' version banners. */
static const char codec_version[] = "0.1.0";

/*
 * Compresses length bytes (0 or more) into a level-1 block: matches up to
 * 8191 bytes back, long repeats split into 262-byte pieces.
 * Returns the block's size, or 0 for an empty input.
 */
int32_t compress_level1(const void* input, int32_t length, void* output);

/*
 * Compresses length bytes (0 or more) into a level-2 block: matches up to
 * 73724 bytes back and of unbounded length. An input of 1 to 3 bytes gives
 * the same block as level 1. Returns the block's size, or 0 for an empty
 * input.
 */
int32_t compress_level2(const void* input, int32_t length, void* output);

/*
 * The fast level: level-1 blocks, which every reader takes, from a parse
 * that steps further ahead the longer it finds no match. Faster than level
 * 1, above all on data that does not repeat; the blocks are a little
 * longer.
 */
static const int32_t level_fast = -1;

/*
 * Runs compress_level1 for level 1, compress_level2 for level 2 and the
 * fast level's compressor for level_fast, and returns their result; any
 * other level returns 0 without reading the input or writing the output.
 */
int32_t compress_at_level(int32_t level, const void* input, int32_t length,
                          void* output);

/*
 * Level 1 for inputs of at most 65535 bytes, level 2 for longer ones.
 */
int32_t compress_auto(const void* input, int32_t length, void* output);

/*
 * Expands a block of either level into output, which holds maxout bytes.
 * Returns the number of bytes produced (1 to maxout), or 0 when the block
 * is rejected: empty, an unknown level marker, a token that runs past the
 * block or past maxout, or a match that reaches back before output byte 0.
 * After a rejection output may hold the bytes of the tokens before the bad
 * one; do not use them.
 */
int32_t decompress_block(const void* input, uint32_t length, void* output,
                         uint32_t maxout);

/*
 * Many blocks at once. Each call gives, block for block, the result and the
 * output bytes of the single-block call, but keeps several blocks in
 * flight. The buffers of one block must not overlap those of another.
 */

/* Decodes count independent blocks; results[i] is what decompress_block
   would return for block i, and outputs[i] holds what it would leave there,
   every one of its capacities[i] bytes. */
void ravelin_decompress_blocks(size_t count, const void* const* inputs,
                               const uint32_t* lengths, void* const* outputs,
                               const uint32_t* capacities, int32_t* results);

/* Compresses count independent inputs at level (any level that
   compress_at_level takes); each output has the room that the compressors'
   buffer rule asks for (lengths[i] + lengths[i] / 32 + 1 bytes at least);
   results[i] is what compress_at_level returns. */
void ravelin_compress_blocks(int32_t level, size_t count,
                             const void* const* inputs, const int32_t* lengths,
                             void* const* outputs, int32_t* results);

#ifdef __cplusplus
}
#endif

#endif /* RAVELIN_CODEC_H */
