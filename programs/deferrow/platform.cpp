/*
 * Opens and closes the descriptors that the extractor reads from and writes to, with one
 * implementation for Windows and one for POSIX behind the same functions. An output directory is a
 * path prefix joined to each name on Windows and a descriptor handed to openat on POSIX. A new
 * file is created exclusively, wrapped in a stream and then registered with the interrupt guard;
 * release_new_file ends that registration, and close_output calls it just before closing the
 * stream.
 */
#include "programs/deferrow/platform.h"

#include "programs/common/interrupt_guard.h"

#include <cerrno>
#include <cstring>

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

// Windows opens a device for these names in every directory, whatever
// follows the first full stop and whatever spaces end the name part.
bool is_device_name(const char* name)
{
    // Only the part before the first full stop counts, less its trailing spaces: "com1 .log" gives
    // length 5, trimmed to 4, and matches as COM1, while "COM10" stays at 5 and is an ordinary
    // name.
    size_t length = std::strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    char base[5] = {};
    if (length < 3 || length > 4)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        base[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (length == 3)
        return std::strcmp(base, "CON") == 0 || std::strcmp(base, "PRN") == 0 ||
               std::strcmp(base, "AUX") == 0 || std::strcmp(base, "NUL") == 0;
    bool numbered = base[3] >= '1' && base[3] <= '9';
    return numbered && (std::strncmp(base, "COM", 3) == 0 ||
                        std::strncmp(base, "LPT", 3) == 0);
}

}  // namespace

output_directory current_directory()
{
    return {-1, ""};
}

// No openat on Windows: the directory's path is joined to each name.
bool open_output_directory(const char* path, output_directory* directory)
{
    struct _stat64 status;
    if (_stat64(path, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFDIR)
        return false;
    directory->fd = -1;
    directory->path = path;
    // A separator is added only where one is needed: "out" becomes "out\", but "C:" stays as it
    // is, since "C:\" would mean the drive's root instead of its current directory.
    char last = directory->path.empty() ? '\\' : directory->path.back();
    if (last != '\\' && last != '/' && last != ':')
        directory->path += '\\';
    return true;
}

void use_binary_output()
{
    _setmode(1, _O_BINARY);
}

FILE* create_new_file(const output_directory& directory, const char* name,
                      bool* already_exists)
{
    *already_exists = false;
    // already_exists is still false here, so the caller reports a file that can't be created, not
    // one that exists.
    if (is_device_name(name))
        return nullptr;
    std::string path = directory.path + name;
    int fd = open_exclusive(path.c_str());
    *already_exists = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return nullptr;
    FILE* file = stream_for_writing(fd);
    if (file == nullptr)
        close_descriptor(fd);
    else
        guard_file(-1, path.c_str(), fd, true);
    return file;
}

int open_archive(const char* path)
{
    return _open(path, _O_RDONLY | _O_BINARY);
}

int standard_input_archive()
{
    if (_isatty(0))
        return -1;
    // Text mode would turn CR LF into LF and take a Ctrl-Z byte for the end of the input.
    _setmode(0, _O_BINARY);
    return 0;
}

void close_archive(int fd)
{
    _close(fd);
}

#else  // POSIX

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_EXCL never follows a link in the last component; O_NOFOLLOW says so
// twice, for systems whose O_EXCL is weaker.
int open_exclusive(int directory_fd, const char* name)
{
    return openat(directory_fd, name,
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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

output_directory current_directory()
{
    return {AT_FDCWD, ""};
}

bool open_output_directory(const char* path, output_directory* directory)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    directory->fd = fd;
    directory->path = path;
    return true;
}

void use_binary_output()
{
}

FILE* create_new_file(const output_directory& directory, const char* name,
                      bool* already_exists)
{
    // Held from before the creation until the guard knows the file: an interrupt in between would
    // leave behind a file that no cleanup knows of.
    held_interrupts held = hold_interrupts();
    int fd = open_exclusive(directory.fd, name);
    *already_exists = fd < 0 && (errno == EEXIST || errno == ELOOP);
    FILE* file = fd < 0 ? nullptr : stream_for_writing(fd);
    if (file == nullptr && fd >= 0)
        close_descriptor(fd);
    if (file != nullptr)
        guard_file(directory.fd, name, fd, false);
    release_interrupts(held);
    return file;
}

int open_archive(const char* path)
{
    return open(path, O_RDONLY | O_CLOEXEC);
}

int standard_input_archive()
{
    // A terminal is refused with -1, which extract_archive reports as a failed open, instead of
    // waiting for typed input.
    return isatty(0) ? -1 : 0;
}

void close_archive(int fd)
{
    close(fd);
}

#endif

void release_new_file()
{
    unguard_file();
}
