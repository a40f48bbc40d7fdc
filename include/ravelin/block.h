/*
 * Ravelin block codec: a byte-aligned LZ77 block format in two formats,
 * format 1 (written by level 1) and format 2 (by every other level).
 *
 * A block is one or more tokens with no header beyond the format marker in
 * the top three bits of byte 0, no length field and no end marker: the
 * caller keeps both the compressed and the uncompressed size.
 *
 * Two sets of operations share the format:
 *   - ravelin_compress and ravelin_decompress take the room of their output
 *     and tell every failure apart with a negative ravelin_status;
 *   - compress_level1, compress_level2, compress_at_level, compress_auto
 *     and decompress_block trust the caller's room and return 0 for every
 *     failure, as they always have.
 *
 * No operation keeps state between calls or touches anything but its
 * arguments and its own working storage, so calls on separate buffers are
 * independent and may run on several threads at once. Levels 1 and 2, the
 * fast levels and the decoder allocate nothing. Levels 3 to 9 work in an
 * area of about 1.3 MiB: a compressor object (ravelin_compressor_create)
 * holds one for its life, ravelin_compress and ravelin_compress_blocks take
 * one for the call, and behind the original operations each thread keeps
 * one (see compress_at_level). The input and output buffers of one call
 * never overlap.
 */
#ifndef RAVELIN_BLOCK_H
#define RAVELIN_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "ravelin/export.h"
#include "ravelin/status.h"
#include "ravelin/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The compression levels ravelin_compress takes. */
#define RAVELIN_MIN_LEVEL 1
#define RAVELIN_MAX_LEVEL 9

/* The fast levels, -1 to -9: format-2 blocks, which every reader takes, from
 * a parse that probes one position in N (for level -N) and steps further
 * ahead the longer it finds no match: faster than level 1, and faster the
 * higher N, for blocks that grow with N (at level -1 about the size of
 * level 2's on compressible data). Taken by ravelin_compress,
 * compress_at_level and ravelin_compress_blocks. Negative, below level 1,
 * as the faster levels of other codecs are. */
#define RAVELIN_LEVEL_FAST (-1)
#define RAVELIN_LEVEL_FASTEST (-9)

/*
 * The largest input that one call compresses: the largest n whose bound,
 * n + floor(n / 32) + 1, fits an int32_t. With n = 32q that is
 * 33q + 1 <= 2^31 - 1, so q = 65075262 (33q = 2^31 - 2 exactly) and the
 * bound is 2^31 - 1 itself; n + 1 would need 2^31.
 */
#define RAVELIN_MAX_INPUT_SIZE 2082408384

/*
 * The output room a compressor needs for n input bytes: n + floor(n / 32)
 * + 1. A block is at most n + ceil(n / 32) bytes (a control byte for every
 * 32 literals), and while working a compressor may write one byte more, a
 * control byte for a literal run that never comes: 67585 bytes for a
 * 65536-byte input. 0 for an n below 0 or above RAVELIN_MAX_INPUT_SIZE.
 * A constant expression for a constant n, which it evaluates more than
 * once.
 */
#define RAVELIN_COMPRESS_BOUND(n)                                          \
    ((unsigned long long)(n) > (unsigned long long)RAVELIN_MAX_INPUT_SIZE \
         ? 0                                                               \
         : (n) + (n) / 32 + 1)

/* RAVELIN_COMPRESS_BOUND(length) as a function, for callers without the
 * preprocessor. */
RAVELIN_API int32_t ravelin_compress_bound(int32_t length);

/*
 * Compresses length bytes of input (0 to RAVELIN_MAX_INPUT_SIZE) into one
 * block at a level of 1 to 9 or a fast level (-1 to -9) in output, which
 * holds capacity bytes. The block's bytes are those of compress_at_level
 * (level, input, length, output).
 * Returns the block's size, 0 for an empty input (nothing is written then,
 * and output may be null), or a negative status, with output untouched:
 *   RAVELIN_ERROR_BAD_ARGUMENT      length or capacity below 0, or a null
 *                                   input or output where they hold bytes;
 *   RAVELIN_ERROR_BAD_LEVEL         a level outside 1 to 9 and -1 to -9;
 *   RAVELIN_ERROR_INPUT_TOO_LARGE   length above RAVELIN_MAX_INPUT_SIZE;
 *   RAVELIN_ERROR_OUTPUT_TOO_SMALL  capacity below
 *                                   RAVELIN_COMPRESS_BOUND(length).
 * The compressors write ahead of a block's end, so they cannot stop at a
 * smaller capacity: less room than the bound is refused before anything is
 * written, even for an input whose block would have fitted. A caller that
 * keeps only blocks smaller than their input (as an archive does) gives the
 * bound and compares the result with length.
 * At levels 3 to 9 the call takes its working area from the heap and gives
 * it back before it returns (without the memory it writes level 2's
 * block, as compress_at_level does): a caller with many blocks at those
 * levels makes a compressor once instead (below).
 */
RAVELIN_API int32_t ravelin_compress(int32_t level, const void* input,
                                     int32_t length, void* output,
                                     int32_t capacity);

/*
 * A compressor: a level and, for levels 3 to 9, the working area that the
 * level searches in, kept from one call to the next so that compressing
 * many blocks allocates once. Nothing else carries over: each call's block
 * depends on its input alone and is byte for byte the block of
 * compress_at_level (level, input, length, output). One compressor serves
 * one call at a time; separate compressors work on separate threads at
 * once. The library keeps nothing of a compressor but what it holds.
 */
typedef struct ravelin_compressor ravelin_compressor;

/*
 * Makes a compressor for level (1 to 9, or a fast level, -1 to -9) in
 * *compressor; levels 3 to 9 get their area here, so that no later call
 * fails for memory. RAVELIN_OK, or with *compressor null:
 *   RAVELIN_ERROR_BAD_ARGUMENT   compressor is null (nothing is written);
 *   RAVELIN_ERROR_BAD_LEVEL      any other level;
 *   RAVELIN_ERROR_OUT_OF_MEMORY  the compressor or its area cannot be had.
 */
RAVELIN_API ravelin_status ravelin_compressor_create(
    int32_t level, ravelin_compressor** compressor);

/*
 * Compresses length bytes of input into one block at the compressor's
 * level in output, which holds capacity bytes: what ravelin_compress
 * (level, input, length, output, capacity) returns, the same block or the
 * same status, and RAVELIN_ERROR_BAD_ARGUMENT for a null compressor.
 */
RAVELIN_API int32_t ravelin_compressor_compress(ravelin_compressor* compressor,
                                                const void* input,
                                                int32_t length, void* output,
                                                int32_t capacity);

/*
 * Sets the compressor to level, as ravelin_compressor_create would make
 * it, keeping its area (and getting one where the new level needs it and
 * the compressor has none). RAVELIN_OK; RAVELIN_ERROR_BAD_ARGUMENT for a
 * null compressor, RAVELIN_ERROR_BAD_LEVEL or RAVELIN_ERROR_OUT_OF_MEMORY
 * with the compressor left as it was.
 */
RAVELIN_API ravelin_status ravelin_compressor_reset(
    ravelin_compressor* compressor, int32_t level);

/* Frees the compressor and its area; accepts null. */
RAVELIN_API void ravelin_compressor_free(ravelin_compressor* compressor);

/*
 * Expands a block of either format (length bytes, 0 or more) into output,
 * which holds capacity bytes. Returns the number of bytes produced, 0 for
 * an empty block (what an empty input compresses to), or a negative status:
 *   RAVELIN_ERROR_BAD_ARGUMENT      length or capacity below 0, or a null
 *                                   input or output where they hold bytes;
 *   RAVELIN_ERROR_CORRUPT_BLOCK     the block is not valid;
 *   RAVELIN_ERROR_OUTPUT_TOO_SMALL  the block is valid but expands to more
 *                                   than capacity bytes.
 * Reads only input[0 .. length - 1] and writes only output[0 .. capacity
 * - 1]. After a failure output may hold the bytes of the tokens before the
 * one that failed; do not use them.
 */
RAVELIN_API int32_t ravelin_decompress(const void* input, int32_t length,
                                       void* output, int32_t capacity);

/*
 * The original operations. The four compressors take no output capacity:
 * the caller gives at least RAVELIN_COMPRESS_BOUND(length) bytes of output.
 * Each of them returns 0 without reading the input or writing the output
 * for a length above RAVELIN_MAX_INPUT_SIZE, whose block size might not fit
 * the result.
 */

/*
 * Compresses length bytes (0 or more) into a format-1 block: matches up to
 * 8191 bytes back, long repeats split into 262-byte pieces.
 * Returns the block's size, or 0 for an empty input.
 */
RAVELIN_API int32_t compress_level1(const void* input, int32_t length,
                                    void* output);

/*
 * Compresses length bytes (0 or more) into a format-2 block: matches up to
 * 73724 bytes back and of unbounded length. An input of 1 to 3 bytes gives
 * the same block as level 1. Returns the block's size, or 0 for an empty
 * input.
 */
RAVELIN_API int32_t compress_level2(const void* input, int32_t length,
                                    void* output);

/*
 * Runs compress_level1 for level 1, compress_level2 for level 2 and the
 * fast levels' compressor for -1 to -9, and returns their result.
 * Levels 3 to 9 write format-2 blocks too, searching harder the higher the
 * level, for smaller blocks at a lower speed: level 3 matches lazily,
 * levels 4 to 9 choose the tokens of the block by their exact size in
 * bytes; they work in an area of about 1.3 MiB that a thread obtains from
 * the heap at its first call at one of them and keeps until it ends (without
 * it they write level 2's block): for the same blocks with no state kept
 * by the library, use a compressor (ravelin_compressor_create). An input of 1 to 3 bytes gives the same block at every level. Any
 * other level returns 0 without reading the input or writing the output.
 */
RAVELIN_API int32_t compress_at_level(int32_t level, const void* input,
                                      int32_t length, void* output);

/*
 * Level 1 for inputs of at most 65535 bytes, level 2 for longer ones.
 */
RAVELIN_API int32_t compress_auto(const void* input, int32_t length,
                                  void* output);

/*
 * Expands a block of either format into output, which holds maxout bytes.
 * Returns the number of bytes produced (1 to maxout), or 0 when the block
 * is rejected: empty, an unknown format marker, a token that runs past the
 * block or past maxout, or a match that reaches back before output byte 0.
 * The count is never negative: a maxout above 2147483647 counts as that
 * many, so a block that would expand past it is rejected.
 * Writes only inside output[0 .. maxout - 1] and reads only inside
 * input[0 .. length - 1], whatever the block holds. After a rejection
 * output may hold the bytes of the tokens before the bad one; do not use
 * them.
 */
RAVELIN_API int32_t decompress_block(const void* input, uint32_t length,
                                     void* output, uint32_t maxout);

/*
 * Many blocks at once. Each call gives, block for block, the result and the
 * decoded bytes of the single-block call, but keeps several blocks in
 * flight. The buffers of one block must not overlap those of another.
 */

/* Decodes count independent blocks; results[i] is what decompress_block
   would return for block i, and when it is above 0, outputs[i][0 ..
   results[i] - 1] holds the bytes that it would decode. The bytes past
   them inside capacities[i], and those of a rejected block, are scratch
   and may differ from what decompress_block would leave there; nothing
   outside capacities[i] is written. */
RAVELIN_API void ravelin_decompress_blocks(size_t count,
                                           const void* const* inputs,
                                           const uint32_t* lengths,
                                           void* const* outputs,
                                           const uint32_t* capacities,
                                           int32_t* results);

/* Compresses count independent inputs at level (any level that
   compress_at_level takes); each output has room for
   RAVELIN_COMPRESS_BOUND(lengths[i]) bytes; results[i] is what
   compress_at_level returns. Levels 3 to 9 take one working area for the
   whole call, as ravelin_compress does for one block. */
RAVELIN_API void ravelin_compress_blocks(int32_t level, size_t count,
                                         const void* const* inputs,
                                         const int32_t* lengths,
                                         void* const* outputs,
                                         int32_t* results);

#ifdef __cplusplus
}
#endif

#endif /* RAVELIN_BLOCK_H */
