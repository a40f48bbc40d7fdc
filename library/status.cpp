/*
 * Maps success and five error codes to the names of their constants through a switch; any other
 * value leaves the switch and gets the fallback name, never null.
 */
#include "ravelin/status.h"

const char* ravelin_status_name(int status)
{
    switch (status) {
    case RAVELIN_OK:
        return "RAVELIN_OK";
    case RAVELIN_ERROR_BAD_ARGUMENT:
        return "RAVELIN_ERROR_BAD_ARGUMENT";
    case RAVELIN_ERROR_BAD_LEVEL:
        return "RAVELIN_ERROR_BAD_LEVEL";
    case RAVELIN_ERROR_INPUT_TOO_LARGE:
        return "RAVELIN_ERROR_INPUT_TOO_LARGE";
    case RAVELIN_ERROR_OUTPUT_TOO_SMALL:
        return "RAVELIN_ERROR_OUTPUT_TOO_SMALL";
    case RAVELIN_ERROR_CORRUPT_BLOCK:
        return "RAVELIN_ERROR_CORRUPT_BLOCK";
    }
    return "RAVELIN_UNKNOWN_STATUS";
}
