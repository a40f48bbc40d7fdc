#include "unpacker/platform.h"

#include <cerrno>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

int open_exclusive(const char* name)
{
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
}

FILE* stream_for_writing(int fd)
{
    return _fdopen(fd, "wb");
}

void close_descriptor(int fd)
{
    _close(fd);
}

}  // namespace

#else  // POSIX

#include <fcntl.h>
#include <unistd.h>

namespace {

int open_exclusive(const char* name)
{
    return open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

FILE* stream_for_writing(int fd)
{
    return fdopen(fd, "wb");
}

void close_descriptor(int fd)
{
    close(fd);
}

}  // namespace

#endif

FILE* create_new_file(const char* name, bool* already_exists)
{
    int fd = open_exclusive(name);
    *already_exists = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return nullptr;
    FILE* file = stream_for_writing(fd);
    if (file == nullptr)
        close_descriptor(fd);
    return file;
}

bool is_name_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/' || c == '\\';
#endif
}
