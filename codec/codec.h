/*
 * The codec as the programs, the tests and the benchmark see it: the
 * public block API (declared and explained in ravelin/block.h) and the
 * version text that both programs' banners print.
 */
#ifndef RAVELIN_CODEC_H
#define RAVELIN_CODEC_H

#include "ravelin/block.h"

/* The codec's version text, printed by both programs' version banners. */
static const char codec_version[] = RAVELIN_VERSION_STRING;

#endif /* RAVELIN_CODEC_H */
