/*
 * libravelin, all of it: the block codec (ravelin/block.h), with the
 * version (ravelin/version.h) and the status codes (ravelin/status.h) it
 * shares with the rest of the library.
 */
#ifndef RAVELIN_RAVELIN_H
#define RAVELIN_RAVELIN_H

#include "ravelin/block.h"

#endif /* RAVELIN_RAVELIN_H */
