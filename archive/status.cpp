// The text of every status code.
#include "ravelin/archive.h"

extern "C" const char* ravelin_status_text(ravelin_status status)
{
    switch (status) {
    case RAVELIN_STATUS_OK: return "no error";
    case RAVELIN_STATUS_END: return "end of the archive";
    case RAVELIN_STATUS_READ_ERROR: return "read error";
    case RAVELIN_STATUS_WRITE_ERROR: return "write error";
    case RAVELIN_STATUS_OUT_OF_MEMORY: return "out of memory";
    case RAVELIN_STATUS_BAD_ARGUMENT: return "bad argument";
    case RAVELIN_STATUS_OUT_OF_TURN: return "call out of turn";
    case RAVELIN_STATUS_NO_ROOM: return "no room left in the buffer";
    case RAVELIN_STATUS_NOT_SEEKABLE: return "the sink cannot seek";
    case RAVELIN_STATUS_INPUT_TOO_LARGE: return "input too large";
    case RAVELIN_STATUS_INPUT_SHORTER:
        return "input shorter than its announced size";
    case RAVELIN_STATUS_INPUT_LONGER:
        return "input longer than its announced size";
    case RAVELIN_STATUS_BAD_SIGNATURE: return "not an archive";
    case RAVELIN_STATUS_DAMAGED_ENTRY: return "damaged file entry";
    case RAVELIN_STATUS_CHECKSUM_MISMATCH: return "checksum mismatch";
    case RAVELIN_STATUS_TRUNCATED: return "archive cut off";
    case RAVELIN_STATUS_DECOMPRESSION_FAILED: return "decompression failed";
    case RAVELIN_STATUS_UNKNOWN_METHOD: return "unknown compression method";
    case RAVELIN_STATUS_DATA_WITHOUT_FILE:
        return "data chunks that belong to no file entry";
    case RAVELIN_STATUS_FILE_LONGER: return "file longer than its entry";
    case RAVELIN_STATUS_FILE_SHORTER: return "file shorter than its entry";
    }
    return "unknown status";
}
