/*
 * The codec as the programs, the tests and the benchmark see it: the
 * public block API (declared and explained in ravelin/block.h) and the
 * level checks that the block API and the archive writer share.
 *
 * Levels 3 to 9 work in an area of about 1.3 MiB: behind compress_at_level
 * a thread obtains one from the heap at its first call at one of them and
 * releases it when it ends; a compressor object holds its own
 * (strong_levels.h).
 */
#ifndef RAVELIN_CODEC_H
#define RAVELIN_CODEC_H

#include "ravelin/block.h"

/* True for a fast level, -1 to -9: format-2 blocks, which every reader
 * takes, from a parse that steps further ahead the longer it finds no
 * match; RAVELIN_LEVEL_FAST (ferrow --fast) is the first of them,
 * RAVELIN_LEVEL_FASTEST (--fast=9) the last. */
static inline int is_fast_level(int32_t level)
{
    return level <= RAVELIN_LEVEL_FAST && level >= RAVELIN_LEVEL_FASTEST;
}

/* True for every level that compress_at_level compresses at: the one
 * definition that the block API and the archive writer check against. */
static inline int is_compression_level(int32_t level)
{
    return is_fast_level(level) ||
           (level >= RAVELIN_MIN_LEVEL && level <= RAVELIN_MAX_LEVEL);
}

#endif /* RAVELIN_CODEC_H */
