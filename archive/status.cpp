// The text of every status code.
#include "ravelin/archive.h"

// Turns a status code into a fixed English phrase for messages. The strings are literals with
// static lifetime, so a caller may keep the pointer and must not free it. The parameter is a plain
// int, so a C caller can pass a number that is no status at all and still gets a printable string,
// not null.
extern "C" const char* ravelin_status_text(int status)
{
    // Without a default label, a compiler that checks switches over enums can point out a code
    // that has no text here.
    switch (static_cast<ravelin_status>(status)) {
    case RAVELIN_OK: return "no error";
    case RAVELIN_END: return "end of the archive";
    case RAVELIN_ERROR_READ: return "read error";
    case RAVELIN_ERROR_WRITE: return "write error";
    case RAVELIN_ERROR_OUT_OF_MEMORY: return "out of memory";
    case RAVELIN_ERROR_BAD_ARGUMENT: return "bad argument";
    case RAVELIN_ERROR_BAD_LEVEL: return "no such compression level";
    case RAVELIN_ERROR_OUT_OF_TURN: return "call out of turn";
    case RAVELIN_ERROR_OUTPUT_TOO_SMALL: return "output buffer too small";
    case RAVELIN_ERROR_CORRUPT_BLOCK: return "corrupt block";
    case RAVELIN_ERROR_NOT_SEEKABLE: return "the sink cannot seek";
    case RAVELIN_ERROR_INPUT_TOO_LARGE: return "input too large";
    case RAVELIN_ERROR_INPUT_SHORTER:
        return "input shorter than its announced size";
    case RAVELIN_ERROR_INPUT_LONGER:
        return "input longer than its announced size";
    case RAVELIN_ERROR_BAD_SIGNATURE: return "not an archive";
    case RAVELIN_ERROR_DAMAGED_ENTRY: return "damaged file entry";
    case RAVELIN_ERROR_CHECKSUM_MISMATCH: return "checksum mismatch";
    case RAVELIN_ERROR_TRUNCATED: return "archive cut off";
    case RAVELIN_ERROR_DECOMPRESSION_FAILED: return "decompression failed";
    case RAVELIN_ERROR_UNKNOWN_METHOD: return "unknown compression method";
    case RAVELIN_ERROR_DATA_WITHOUT_FILE:
        return "data chunks that belong to no file entry";
    case RAVELIN_ERROR_FILE_LONGER: return "file longer than its entry";
    case RAVELIN_ERROR_FILE_SHORTER: return "file shorter than its entry";
    }
    // Reached when no case matches, so the result can be printed unchecked.
    return "unknown status";
}
