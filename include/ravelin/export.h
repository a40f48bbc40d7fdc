/*
 * RAVELIN_API marks the functions that libravelin exports. The library is
 * built with hidden visibility, so everything without the mark stays
 * inside it; a program that links the static library gets the same
 * declarations and needs nothing defined.
 */
#ifndef RAVELIN_EXPORT_H
#define RAVELIN_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
/* Exported from the DLL while it is built; a caller needs no import mark,
 * since the API holds functions only, no data. */
#if defined(RAVELIN_BUILDING_LIBRARY)
#define RAVELIN_API __declspec(dllexport)
#else
#define RAVELIN_API
#endif
#elif defined(__GNUC__)
#define RAVELIN_API __attribute__((visibility("default")))
#else
#define RAVELIN_API
#endif

#endif /* RAVELIN_EXPORT_H */
