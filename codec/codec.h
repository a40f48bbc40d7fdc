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
 * buffers are independent and may run on several threads at once. Levels 3
 * to 9 work in an area of about 1.3 MiB that every thread has of its own
 * (thread-local storage, held by every thread of a program that links them),
 * which a call fills before it reads it.
 */
#ifndef RAVELIN_CODEC_H
#define RAVELIN_CODEC_H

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
 * Runs compress_level1 for level 1 and compress_level2 for level 2 and
 * returns their result. Levels 3 to 9 write level-2 blocks too, searching
 * harder the higher the level, for smaller blocks at a lower speed: level 3
 * matches lazily, levels 4 to 9 choose the tokens of the block by their
 * exact size in bytes. An input of 1 to 3 bytes gives the same block at
 * every level. Any other level returns 0 without reading the input or
 * writing the output.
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

#ifdef __cplusplus
}
#endif

#endif /* RAVELIN_CODEC_H */
