/*
 * Returns the version macros as they stood when the library was compiled.
 */
#include "ravelin/version.h"

const char* ravelin_version_string(void)
{
    return RAVELIN_VERSION_STRING;
}

int ravelin_version_number(void)
{
    return RAVELIN_VERSION_NUMBER;
}
