#include "programs/common/standard_descriptors.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdlib.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The exit status -1, as both programs report any failure.
constexpr int failure_status = 255;

// Which of descriptors 0 to 2 were closed at the start.
bool closed_at_start[3];

}  // namespace

bool standard_descriptor_was_closed(int fd)
{
    return fd >= 0 && fd <= 2 && closed_at_start[fd];
}

#ifdef _WIN32

void open_standard_descriptors()
{
    // -2 is what the C runtime keeps for a standard handle that the
    // process was started without.
    for (int fd = 0; fd <= 2; ++fd) {
        intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2)
            continue;
        closed_at_start[fd] = true;
        int null_fd = _open("NUL", _O_RDWR | _O_BINARY);
        if (null_fd < 0)
            _exit(failure_status);
        if (null_fd != fd) {
            _dup2(null_fd, fd);
            _close(null_fd);
        }
    }
}

#else

void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closed_at_start[fd] = true;
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0)
            _exit(failure_status);
        // open takes the lowest free descriptor, which is fd itself, since
        // those below it are open by now.
        if (null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

#endif
