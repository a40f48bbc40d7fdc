// Builders of archive bytes for tests: signature, chunks and whole archives
// assembled in memory over archive/.
#ifndef FERROW_ARCHIVE_BUILDER_H
#define FERROW_ARCHIVE_BUILDER_H

#include <cstdint>
#include <vector>

#endif  // FERROW_ARCHIVE_BUILDER_H
