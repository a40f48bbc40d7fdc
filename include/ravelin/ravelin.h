/*
 * libravelin, all of it: the block codec (ravelin/block.h) and the archive
 * engine (ravelin/archive.h), with the version (ravelin/version.h) and the
 * status codes (ravelin/status.h) they share.
 */
#ifndef RAVELIN_RAVELIN_H
#define RAVELIN_RAVELIN_H

#include "ravelin/archive.h"
#include "ravelin/block.h"

#endif /* RAVELIN_RAVELIN_H */
