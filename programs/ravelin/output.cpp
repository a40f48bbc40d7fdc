/*
 * Lets a result appear under its final name only once it is complete, and copies whole buffers and
 * spools between descriptors. open_output chooses between writing in place and a temporary in the
 * target's own directory; an empty temporary in output_file records the first choice for the later
 * calls. The caller writes to fd and then ends with either commit_output or discard_output. The
 * interrupt guard follows the temporary's life, and interrupts are held around each step that
 * creates, renames or removes it. open_spool gives the descriptor that copy_spool later rewinds
 * and drains.
 */
#include "programs/ravelin/output.h"
#include "programs/common/interrupt_guard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <unistd.h>
#include <vector>

namespace {

// Keeps the slash, so that a name can be appended directly: "a/b" gives "a/", "/b" gives "/" and
// "b" gives nothing.
std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash + 1);
}

std::string base_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool write_all(int fd, const uint8_t* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure; trying again could go on for ever.
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool open_output(const std::string& target, bool force, output_file* output,
                 std::string* reason)
{
    *output = output_file();
    output->target = target;
    struct stat status;
    // Any failure of stat leads on to the temporary; if the directory is missing, mkstemp fails
    // and supplies the reason.
    if (stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            *reason = "is a directory";
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            // A device (/dev/null) or a FIFO: written where it is.
            output->fd = open(target.c_str(), O_WRONLY | O_NOCTTY);
            if (output->fd < 0) {
                *reason = std::strerror(errno);
                return false;
            }
            return true;
        }
        if (!force) {
            *reason = "already exists; not overwritten (-f overwrites)";
            return false;
        }
    }
    // "out/x.frw" becomes "out/.x.frw.XXXXXX". Staying in the target's directory matters because
    // rename does not work across file systems.
    std::string name = directory_of(target) + "." + base_of(target) +
                       ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated array.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // Held while the file exists unguarded: a signal then would leave it.
    held_interrupts held = hold_interrupts();
    int fd = mkstemp(buffer.data());
    if (fd >= 0)
        guard_file(interrupt_guard_directory, buffer.data(), fd, false);
    // Saved before the release, which may change errno.
    int error = errno;
    release_interrupts(held);
    if (fd < 0) {
        *reason = std::strerror(error);
        return false;
    }
    output->temporary = buffer.data();
    output->fd = fd;
    return true;
}

bool commit_output(output_file* output, const file_stamp& stamp,
                   bool less_umask, std::string* reason)
{
    if (output->temporary.empty()) {
        int failed = close(output->fd);
        output->fd = -1;
        if (failed != 0) {
            *reason = std::strerror(errno);
            return false;
        }
        return true;
    }
    if (stamp.known) {
        give_stamp(output->fd, stamp, less_umask);
    } else {
        // umask can only be read by setting it, hence the second call. mkstemp made the file with
        // mode 0600; a mask of 022 turns that into 0644.
        mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(output->fd, 0666 & ~mask);
    }
    // Held until the guard ends: the handler never meets a guard whose
    // file is half renamed.
    held_interrupts held = hold_interrupts();
    // close may report a late write error; rename is then not reached and the old target survives.
    bool ok = close(output->fd) == 0 &&
              rename(output->temporary.c_str(), output->target.c_str()) == 0;
    int error = errno;
    output->fd = -1;
    if (!ok)
        unlink(output->temporary.c_str());
    unguard_file();
    release_interrupts(held);
    if (!ok)
        *reason = std::strerror(error);
    return ok;
}

void discard_output(output_file* output)
{
    if (output->fd >= 0)
        close(output->fd);
    output->fd = -1;
    // An output written in place has no temporary and is only closed.
    if (!output->temporary.empty()) {
        held_interrupts held = hold_interrupts();
        unlink(output->temporary.c_str());
        unguard_file();
        release_interrupts(held);
    }
}

bool can_patch(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (lseek(fd, 0, SEEK_CUR) < 0)
        return false;
    // With O_APPEND every write goes to the end of the file, so seeking back to patch would append
    // instead.
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0;
}

// The caller owns the descriptor; closing it frees the file's space.
int open_spool(std::string* reason)
{
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0')
        directory = "/tmp";
    std::string name = std::string(directory) + "/ravelin.XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *reason = std::string("cannot make a temporary file in ") +
                  directory + ": " + std::strerror(errno);
        return -1;
    }
    // Gone from the directory at once: nothing is left behind, however
    // the run ends.
    unlink(buffer.data());
    return fd;
}

bool copy_spool(int in_fd, int out_fd, std::string* reason)
{
    if (lseek(in_fd, 0, SEEK_SET) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
#ifdef __linux__
    // The kernel moves the pages itself, with no copy through this
    // process; where it cannot (an old kernel, an output it does not
    // take), the loop below does the rest.
    for (;;) {
        // With a null offset sendfile advances in_fd's own position, so the loop below continues
        // where it stopped and repeats nothing.
        ssize_t n = sendfile(out_fd, in_fd, nullptr, size_t{1} << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return true;
        if (n < 0) {
            // Only these two errors mean that sendfile does not serve here; others, such as a full
            // disk, would meet the loop too.
            if (errno != EINVAL && errno != ENOSYS) {
                *reason = std::string("write failed: ") + std::strerror(errno);
                return false;
            }
            break;
        }
    }
#endif
    constexpr size_t piece = size_t{1} << 20;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[piece]);
    for (;;) {
        ssize_t n = read(in_fd, buffer.get(), piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = std::string("reading the temporary file failed: ") +
                      std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        if (!write_all(out_fd, buffer.get(), static_cast<size_t>(n))) {
            *reason = std::string("write failed: ") + std::strerror(errno);
            return false;
        }
    }
}

bool same_file(int fd, const std::string& path)
{
    // Compares device and inode. A path that does not exist yet gives false.
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
