/*
 * Implements one set of file, clock and priority functions twice, on Windows calls and on POSIX
 * calls, with _WIN32 choosing the half that is compiled. The file functions print nothing and
 * report failure as false or -1, leaving the message to the caller. A change in behaviour in one
 * half needs its match in the other.
 */
#include "packer/platform.h"

#ifdef _WIN32

#include <windows.h>

#include <io.h>
#include <sys/stat.h>

bool is_directory_stream(FILE* file)
{
    struct _stati64 status;
    // A stream whose status cannot be read counts as no directory.
    return _fstati64(_fileno(file), &status) == 0 &&
           (status.st_mode & _S_IFMT) == _S_IFDIR;
}

bool seek_to(FILE* file, int64_t offset, int origin)
{
    return _fseeki64(file, offset, origin) == 0;
}

int64_t tell_position(FILE* file)
{
    return _ftelli64(file);
}

namespace {

// The volume and the file index that identify a file, whatever its path;
// no access right is asked for, so an unreadable file or a directory is
// identified too.
bool identify_file(const char* path, BY_HANDLE_FILE_INFORMATION* info)
{
    // OPEN_EXISTING keeps the query from creating a missing file, and FILE_FLAG_BACKUP_SEMANTICS
    // is what lets CreateFileA open a directory.
    HANDLE handle = CreateFileA(
        path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return known;
}

}  // namespace

bool names_same_file(const char* first_path, const char* second_path)
{
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    // A path that cannot be identified, such as an output not yet created, gives false. The volume
    // is compared too, because a file index is unique only within its volume.
    return identify_file(first_path, &first) &&
           identify_file(second_path, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

uint32_t read_tick_count()
{
    return GetTickCount();
}

void raise_priority()
{
    (void)SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
}

#else  // POSIX

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

bool is_directory_stream(FILE* file)
{
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

bool seek_to(FILE* file, int64_t offset, int origin)
{
    return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t tell_position(FILE* file)
{
    return ftello(file);
}

bool names_same_file(const char* first_path, const char* second_path)
{
    struct stat first;
    struct stat second;
    // stat follows symbolic links, so a link compares equal to its target. Inode numbers repeat
    // across devices, hence the test of st_dev.
    return stat(first_path, &first) == 0 && stat(second_path, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

uint32_t read_tick_count()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication, so that a 32-bit time_t cannot overflow: 5 s and
    // 250000000 ns give 5250.
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, which wrap after about 49.7 days. Unsigned subtraction still works
    // across the wrap: from 4294967290 to 4 is 10 ms.
    return static_cast<uint32_t>(milliseconds);
}

// -20 is the most favourable nice value, and 0 stands for the calling process.
void raise_priority()
{
    (void)setpriority(PRIO_PROCESS, 0, -20);
}

#endif
