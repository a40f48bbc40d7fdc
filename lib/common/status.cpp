/*
 * Turns a status code into the name of its constant or a short English phrase. Both public
 * functions go through one search of a constant table, so the two strings of a code stand in one
 * row and cannot drift apart. A code without a row gets a fixed fallback string, so neither
 * function returns null. The strings are literals: callers may keep the pointers and must not free
 * them.
 */
#include "ravelin/status.h"

namespace {

struct status_words {
    int status;
    const char* name;
    const char* text;
};

// Rows are matched by value, not by position, so their order is free. A new status code needs a
// row here, or both functions report it as unknown.
const status_words all_statuses[] = {
    {RAVELIN_OK, "RAVELIN_OK", "no error"},
    {RAVELIN_END, "RAVELIN_END", "end of the archive"},
    {RAVELIN_ERROR_BAD_ARGUMENT, "RAVELIN_ERROR_BAD_ARGUMENT", "bad argument"},
    {RAVELIN_ERROR_BAD_LEVEL, "RAVELIN_ERROR_BAD_LEVEL",
     "no such compression level"},
    {RAVELIN_ERROR_INPUT_TOO_LARGE, "RAVELIN_ERROR_INPUT_TOO_LARGE",
     "input too large"},
    {RAVELIN_ERROR_OUTPUT_TOO_SMALL, "RAVELIN_ERROR_OUTPUT_TOO_SMALL",
     "output buffer too small"},
    {RAVELIN_ERROR_CORRUPT_BLOCK, "RAVELIN_ERROR_CORRUPT_BLOCK",
     "corrupt block"},
    {RAVELIN_ERROR_READ, "RAVELIN_ERROR_READ", "read error"},
    {RAVELIN_ERROR_WRITE, "RAVELIN_ERROR_WRITE", "write error"},
    {RAVELIN_ERROR_OUT_OF_MEMORY, "RAVELIN_ERROR_OUT_OF_MEMORY",
     "out of memory"},
    {RAVELIN_ERROR_OUT_OF_TURN, "RAVELIN_ERROR_OUT_OF_TURN",
     "call out of turn"},
    {RAVELIN_ERROR_NOT_SEEKABLE, "RAVELIN_ERROR_NOT_SEEKABLE",
     "the sink cannot seek"},
    {RAVELIN_ERROR_INPUT_SHORTER, "RAVELIN_ERROR_INPUT_SHORTER",
     "input shorter than its announced size"},
    {RAVELIN_ERROR_INPUT_LONGER, "RAVELIN_ERROR_INPUT_LONGER",
     "input longer than its announced size"},
    {RAVELIN_ERROR_BAD_SIGNATURE, "RAVELIN_ERROR_BAD_SIGNATURE",
     "not an archive"},
    {RAVELIN_ERROR_DAMAGED_ENTRY, "RAVELIN_ERROR_DAMAGED_ENTRY",
     "damaged file entry"},
    {RAVELIN_ERROR_CHECKSUM_MISMATCH, "RAVELIN_ERROR_CHECKSUM_MISMATCH",
     "checksum mismatch"},
    {RAVELIN_ERROR_TRUNCATED, "RAVELIN_ERROR_TRUNCATED", "archive cut off"},
    {RAVELIN_ERROR_DECOMPRESSION_FAILED, "RAVELIN_ERROR_DECOMPRESSION_FAILED",
     "decompression failed"},
    {RAVELIN_ERROR_UNKNOWN_METHOD, "RAVELIN_ERROR_UNKNOWN_METHOD",
     "unknown compression method"},
    {RAVELIN_ERROR_DATA_WITHOUT_FILE, "RAVELIN_ERROR_DATA_WITHOUT_FILE",
     "data chunks that belong to no file entry"},
    {RAVELIN_ERROR_FILE_LONGER, "RAVELIN_ERROR_FILE_LONGER",
     "file longer than its entry"},
    {RAVELIN_ERROR_FILE_SHORTER, "RAVELIN_ERROR_FILE_SHORTER",
     "file shorter than its entry"},
    {RAVELIN_ERROR_NO_FILE_ENTRY, "RAVELIN_ERROR_NO_FILE_ENTRY",
     "archive without a file entry"},
};

// Walks the table from the top and gives the first row with this value, or null when there is
// none. The pointer leads into the static table and stays valid for the whole run.
const status_words* find_status(int status)
{
    for (const status_words& words : all_statuses)
        if (words.status == status)
            return &words;
    return nullptr;
}

}  // namespace

const char* ravelin_status_name(int status)
{
    const status_words* words = find_status(status);
    // The null test has to come first, since any int may be passed in, including values that are
    // no status at all.
    return words == nullptr ? "RAVELIN_UNKNOWN_STATUS" : words->name;
}

const char* ravelin_status_text(int status)
{
    const status_words* words = find_status(status);
    return words == nullptr ? "unknown status" : words->text;
}
