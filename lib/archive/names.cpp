// The stored-name rule shared by every writer and extractor of archives:
// which part of an input path is stored, and which part of a stored name
// a file is created under.
#include <cstring>

#include "ravelin/archive.h"

namespace {

// '/' and '\\' end a directory part everywhere, and on Windows so does ':',
// which would otherwise name a path relative to another drive ("D:x") or a
// file's data stream ("a:b").
bool is_name_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/' || c == '\\';
#endif
}

}  // namespace

extern "C" const char* ravelin_stored_name(const char* path)
{
    size_t start = std::strlen(path);
    if (start == 0)
        return path;
    --start;  // the last character, kept even when it is a backslash
    while (start > 0 && path[start - 1] != '\\')
        --start;
    return path + start;
}

extern "C" const char* ravelin_extracted_name(const char* name)
{
    const char* start = name;
    for (const char* c = name; *c != '\0'; ++c)
        if (is_name_separator(*c))
            start = c + 1;
    return start;
}

extern "C" int ravelin_name_extracts(const char* name)
{
    const char* part = ravelin_extracted_name(name);
    return std::strcmp(part, "") != 0 && std::strcmp(part, ".") != 0 &&
           std::strcmp(part, "..") != 0;
}
