/*
 * Status codes of the ravelin_ operations that can fail. Those that return
 * a size return it as a count of 0 or more and a failure as one of the
 * negative codes below, so any result below 0 is a failure. The values are
 * fixed: they are part of the interface for callers through a
 * foreign-function interface, and new codes only ever get new values.
 */
#ifndef RAVELIN_STATUS_H
#define RAVELIN_STATUS_H

#include "ravelin/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ravelin_status {
    RAVELIN_OK = 0,
    /* A length or capacity below 0, or a null buffer with room or bytes. */
    RAVELIN_ERROR_BAD_ARGUMENT = -1,
    /* A compression level the library does not have. */
    RAVELIN_ERROR_BAD_LEVEL = -2,
    /* An input longer than RAVELIN_MAX_INPUT_SIZE. */
    RAVELIN_ERROR_INPUT_TOO_LARGE = -3,
    /* The output buffer has too little room: for compression, less than
     * RAVELIN_COMPRESS_BOUND(length); for decompression, a block that is
     * valid and expands to more bytes than the buffer holds. */
    RAVELIN_ERROR_OUTPUT_TOO_SMALL = -4,
    /* A block that no compressor could have written: an unknown level
     * marker, a token cut off at the block's end, or a match that reaches
     * back before the first output byte. */
    RAVELIN_ERROR_CORRUPT_BLOCK = -5
} ravelin_status;

/*
 * The name of a status code as it is spelled above ("RAVELIN_OK",
 * "RAVELIN_ERROR_CORRUPT_BLOCK", ...), or "RAVELIN_UNKNOWN_STATUS" for any
 * other value. The text is static: never freed, never changed.
 */
RAVELIN_API const char* ravelin_status_name(int status);

#ifdef __cplusplus
}
#endif

#endif /* RAVELIN_STATUS_H */
