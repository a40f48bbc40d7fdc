#include "programs/common/file_stamp.h"

#ifdef _WIN32

file_stamp stamp_of(int)
{
    return {};
}

void give_stamp(int, const file_stamp&, bool)
{
}

#else

#include <sys/stat.h>
#include <time.h>

file_stamp stamp_of(int fd)
{
    file_stamp stamp;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return stamp;
    stamp.known = true;
    stamp.mode = status.st_mode & 0777;
    stamp.seconds = status.st_mtim.tv_sec;
    stamp.nanoseconds = status.st_mtim.tv_nsec;
    return stamp;
}

// The umask is read by setting it and setting it back: both programs run
// one thread, so nothing is created in between. The time goes last, so
// that nothing done to the file afterwards moves it.
void give_stamp(int fd, const file_stamp& stamp, bool less_umask)
{
    if (!stamp.known)
        return;
    mode_t mode = static_cast<mode_t>(stamp.mode) & 0777;
    if (less_umask) {
        mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    (void)fchmod(fd, mode);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp.seconds);
    times[1].tv_nsec = stamp.nanoseconds;
    (void)futimens(fd, times);
}

#endif
