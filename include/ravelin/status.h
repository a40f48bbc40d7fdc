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
    /* The archive reader walked to the end of its source: no more events
     * (ravelin/archive.h). Not a failure. */
    RAVELIN_END = 1,

    /* A length or capacity below 0, or a null buffer with room or bytes; a
     * null object; for the archive writer, an empty or too long name or
     * one with a zero byte. */
    RAVELIN_ERROR_BAD_ARGUMENT = -1,
    /* A compression level the library does not have. */
    RAVELIN_ERROR_BAD_LEVEL = -2,
    /* An input longer than RAVELIN_MAX_INPUT_SIZE; for the archive writer,
     * a file beyond the format's 32-bit size. */
    RAVELIN_ERROR_INPUT_TOO_LARGE = -3,
    /* The output buffer has too little room: for compression, less than
     * RAVELIN_COMPRESS_BOUND(length); for decompression, a block that is
     * valid and expands to more bytes than the buffer holds; for an
     * archive sink into a fixed buffer, a write past its end. */
    RAVELIN_ERROR_OUTPUT_TOO_SMALL = -4,
    /* A block that no compressor could have written: an unknown level
     * marker, a token cut off at the block's end, or a match that reaches
     * back before the first output byte. */
    RAVELIN_ERROR_CORRUPT_BLOCK = -5,

    /* Failures of the archive API's calls (ravelin/archive.h). */
    RAVELIN_ERROR_READ = -6,           /* the source reported an error */
    RAVELIN_ERROR_WRITE = -7,          /* the sink reported an error, or
                                          took no byte of a write */
    RAVELIN_ERROR_OUT_OF_MEMORY = -8,
    RAVELIN_ERROR_OUT_OF_TURN = -9,    /* a call in the wrong order, or on
                                          an object that already failed */
    RAVELIN_ERROR_NOT_SEEKABLE = -10,  /* the sink cannot seek */
    RAVELIN_ERROR_INPUT_SHORTER = -11, /* the writer got fewer bytes than
                                          the file size it announced */
    RAVELIN_ERROR_INPUT_LONGER = -12,  /* ... or more */

    /* Damage the archive reader finds, reported in its events. */
    RAVELIN_ERROR_BAD_SIGNATURE = -13, /* not an archive: fewer than 8
                                          bytes, or not the signature */
    RAVELIN_ERROR_DAMAGED_ENTRY = -14, /* a file entry whose payload passed
                                          its checksum but is no entry */
    RAVELIN_ERROR_CHECKSUM_MISMATCH = -15,
    RAVELIN_ERROR_TRUNCATED = -16,     /* the archive ends inside a chunk */
    RAVELIN_ERROR_DECOMPRESSION_FAILED = -17, /* a block that does not, or
                                          cannot, expand to chunk_extra
                                          bytes */
    RAVELIN_ERROR_UNKNOWN_METHOD = -18,
    RAVELIN_ERROR_DATA_WITHOUT_FILE = -19, /* data chunks that belong to no
                                          file entry */
    RAVELIN_ERROR_FILE_LONGER = -20,   /* more bytes than the file entry
                                          announced */
    RAVELIN_ERROR_FILE_SHORTER = -21,  /* fewer bytes than announced */
    RAVELIN_ERROR_NO_FILE_ENTRY = -22  /* an archive (or one of archives
                                          joined) that holds no file entry */
} ravelin_status;

/*
 * The name of a status code as it is spelled above ("RAVELIN_OK",
 * "RAVELIN_ERROR_CORRUPT_BLOCK", ...), or "RAVELIN_UNKNOWN_STATUS" for any
 * other value. The text is static: never freed, never changed.
 */
RAVELIN_API const char* ravelin_status_name(int status);

/*
 * A short English description of a status code ("checksum mismatch"), or
 * "unknown status" for any other value. Static text, as above.
 */
RAVELIN_API const char* ravelin_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif /* RAVELIN_STATUS_H */
