#include "programs/common/archive_files.h"

#include <ravelin/archive.h>

#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool has_archive_signature(FILE* file)
{
    uint8_t probe[RAVELIN_SIGNATURE_SIZE];
    std::fseek(file, 0, SEEK_SET);
    size_t got = std::fread(probe, 1, RAVELIN_SIGNATURE_SIZE, file);
    std::fseek(file, 0, SEEK_SET);  // also clears an end-of-file state
    return got == RAVELIN_SIGNATURE_SIZE &&
           std::memcmp(probe, RAVELIN_SIGNATURE, RAVELIN_SIGNATURE_SIZE) == 0;
}

#if defined(__linux__)
namespace {

// Allocates the disk of bytes from to to of the regular file on fd.
bool allocate_range(int fd, uint64_t from, uint64_t to, bool keep_size)
{
    struct stat status;
    if (to <= from || to > static_cast<uint64_t>(INT64_MAX) ||
        fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Past the file size limit the call would raise SIGXFSZ, although the
    // file itself may fit below it.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        to > limit.rlim_cur)
        return false;
    // Unless keep_size, the size grows to length at once (so that no write
    // extends it, which is what costs most); release_file_space cuts it
    // back to what was written.
    return fallocate(fd, keep_size ? FALLOC_FL_KEEP_SIZE : 0,
                     static_cast<off_t>(from),
                     static_cast<off_t>(to - from)) == 0;
}

}  // namespace
#endif

bool reserve_file_space(int fd, uint64_t length, bool keep_size)
{
#if defined(__linux__)
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size != 0 ||
        lseek(fd, 0, SEEK_CUR) != 0)
        return false;
    return allocate_range(fd, 0, length, keep_size);
#else
    (void)fd;
    (void)length;
    (void)keep_size;
    return false;
#endif
}

bool reserve_more_file_space(int fd, uint64_t from, uint64_t to)
{
#if defined(__linux__)
    return allocate_range(fd, from, to, true);
#else
    (void)fd;
    (void)from;
    (void)to;
    return false;
#endif
}

void release_file_space(int fd, uint64_t length)
{
#if defined(__linux__)
    if (length <= static_cast<uint64_t>(INT64_MAX))
        (void)ftruncate(fd, static_cast<off_t>(length));
#else
    (void)fd;
    (void)length;
#endif
}
