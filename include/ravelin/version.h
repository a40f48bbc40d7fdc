/*
 * The library's version: the numbers the header was written for, as macros,
 * and the numbers of the library actually linked, as functions. A program
 * can compare the two to find a header and a library that do not match.
 */
#ifndef RAVELIN_VERSION_H
#define RAVELIN_VERSION_H

#include "ravelin/export.h"

/* The build reads these three lines for the package version. */
#define RAVELIN_VERSION_MAJOR 0
#define RAVELIN_VERSION_MINOR 1
#define RAVELIN_VERSION_PATCH 0

/* MAJOR * 10000 + MINOR * 100 + PATCH: 100 for 0.1.0. Grows with every
 * release, so it can be compared with < and >. */
#define RAVELIN_VERSION_NUMBER                                          \
    (RAVELIN_VERSION_MAJOR * 10000 + RAVELIN_VERSION_MINOR * 100 +      \
     RAVELIN_VERSION_PATCH)

#define RAVELIN_VERSION_QUOTE(x) #x
#define RAVELIN_VERSION_TEXT(major, minor, patch)                       \
    RAVELIN_VERSION_QUOTE(major) "." RAVELIN_VERSION_QUOTE(minor) "."   \
        RAVELIN_VERSION_QUOTE(patch)
/* "0.1.0" */
#define RAVELIN_VERSION_STRING                                          \
    RAVELIN_VERSION_TEXT(RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR,  \
                         RAVELIN_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* RAVELIN_VERSION_STRING of the library linked: "0.1.0". */
RAVELIN_API const char* ravelin_version_string(void);

/* RAVELIN_VERSION_NUMBER of the library linked: 100. */
RAVELIN_API int ravelin_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* RAVELIN_VERSION_H */
