#include "programs/ferrow/platform.h"

#include "programs/common/interrupt_guard.h"

namespace {

// The temporary file is guarded, and the interrupting signals (SIGXFSZ
// among them: a file size limit met while writing) caught, from its
// creation until it is renamed over the target or removed. On POSIX
// systems it is guarded by its name in its directory (create_temporary).
void guard(int directory_fd, const std::string& name, int fd)
{
    guard_file(directory_fd, name.c_str(), fd, false);
    install_interrupt_handlers(true);
}

void unguard()
{
    unguard_file();
    restore_interrupt_handlers();
}

// Length of the directory part of path, its last separator included; 0
// when path names a file in the current directory.
size_t directory_part_length(const std::string& path);

// The temporary file's name before its random suffix: the directory of
// target, a dot, the name of target (a fixed word when that is long, so
// that the suffix still fits the system's limit on a name), and a dot.
// Empty when target names no file (it ends with a separator).
std::string temporary_prefix(const std::string& target)
{
    constexpr size_t longest_name_kept = 200;
    size_t directory = directory_part_length(target);
    std::string name = target.substr(directory);
    if (name.empty())
        return "";
    if (name.size() > longest_name_kept)
        name = "ferrow";
    return target.substr(0, directory) + "." + name + ".";
}

}  // namespace

#ifdef _WIN32

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

size_t directory_part_length(const std::string& path)
{
    size_t last = path.find_last_of("/\\:");
    return last == std::string::npos ? 0 : last + 1;
}

// The volume and the file index that identify a file, whatever its path;
// no access right is asked for, so an unreadable file or a directory is
// identified too.
bool identify_file(const char* path, BY_HANDLE_FILE_INFORMATION* info)
{
    HANDLE handle = CreateFileA(
        path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return known;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& first,
               const BY_HANDLE_FILE_INFORMATION& second)
{
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// Six letters or digits that differ from one attempt, run and moment to
// the next; CREATE_NEW makes the name exclusive, the letters only make a
// collision unlikely.
std::string random_suffix(unsigned attempt)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t state = (uint64_t{GetCurrentProcessId()} << 32) ^
                     GetTickCount() ^ (uint64_t{attempt} * 0x9E3779B97F4A7C15u);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        suffix += letters[(state >> 33) % 36];
    }
    return suffix;
}

}  // namespace

FILE* open_for_reading(const char* path)
{
    return std::fopen(path, "rb");
}

file_kind kind_of_stream(FILE* file)
{
    struct _stati64 status;
    if (_fstati64(_fileno(file), &status) != 0)
        return kind_other;
    if ((status.st_mode & _S_IFMT) == _S_IFREG)
        return kind_regular;
    if ((status.st_mode & _S_IFMT) == _S_IFDIR)
        return kind_directory;
    return kind_other;
}

output_kind kind_of_path(const std::string& path)
{
    // Opened, not looked up by name: NUL, CON and the other device names
    // are devices wherever they stand.
    HANDLE handle = CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return output_absent;
    BY_HANDLE_FILE_INFORMATION info;
    bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(handle, &info) != 0 &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return regular ? output_regular : output_other;
}

bool is_terminal(FILE* file)
{
    return _isatty(_fileno(file)) != 0;
}

void use_binary_mode(FILE* file)
{
    _setmode(_fileno(file), _O_BINARY);
}

bool writes_append(FILE*)
{
    return false;
}

void cut_stream(FILE* file, int64_t length)
{
    std::fflush(file);
    (void)_chsize_s(_fileno(file), length);
}

bool seek_to(FILE* file, int64_t offset, int origin)
{
    return _fseeki64(file, offset, origin) == 0;
}

int64_t tell_position(FILE* file)
{
    return _ftelli64(file);
}

void align_descriptor(FILE* file)
{
    int64_t here = tell_position(file);
    if (here >= 0)
        _lseeki64(_fileno(file), here, SEEK_SET);
}

bool names_same_file(const char* first_path, const char* second_path)
{
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return identify_file(first_path, &first) &&
           identify_file(second_path, &second) && same_file(first, second);
}

bool stream_is_file(FILE* file, const char* path)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION opened;
    BY_HANDLE_FILE_INFORMATION named;
    return handle != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(handle, &opened) != 0 &&
           identify_file(path, &named) && same_file(opened, named);
}

bool streams_share_file(FILE* first, FILE* second)
{
    HANDLE one = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(first)));
    HANDLE other = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(second)));
    BY_HANDLE_FILE_INFORMATION one_file;
    BY_HANDLE_FILE_INFORMATION other_file;
    return one != INVALID_HANDLE_VALUE && other != INVALID_HANDLE_VALUE &&
           GetFileType(one) == FILE_TYPE_DISK &&
           GetFileType(other) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(one, &one_file) != 0 &&
           GetFileInformationByHandle(other, &other_file) != 0 &&
           same_file(one_file, other_file);
}

bool names_standard_output(const char* path)
{
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    BY_HANDLE_FILE_INFORMATION written;
    BY_HANDLE_FILE_INFORMATION named;
    return out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(out, &written) != 0 &&
           identify_file(path, &named) && same_file(written, named);
}

bool follow_links(const char* path, std::string* target)
{
    *target = path;
    return true;
}

bool may_write(const char* path)
{
    return _access(path, 2) == 0;
}

FILE* create_temporary(const std::string& target, std::string* temporary)
{
    std::string prefix = temporary_prefix(target);
    if (prefix.empty())
        return nullptr;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + random_suffix(attempt);
        // FILE_SHARE_DELETE lets the signal handler remove the name while
        // the file is open.
        HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return nullptr;
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                 _O_WRONLY | _O_BINARY);
        FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (file == nullptr) {
            if (fd < 0)
                CloseHandle(handle);
            else
                _close(fd);
            DeleteFileA(name.c_str());
            return nullptr;
        }
        *temporary = name;
        guard(interrupt_guard_directory, name, -1);
        return file;
    }
    return nullptr;
}

void set_permissions(FILE*, const char*)
{
    // A new file takes the permissions of its directory, as any file
    // created there does.
}

bool sync_to_disk(FILE* file)
{
    return _commit(_fileno(file)) == 0;
}

bool rename_temporary(const std::string& temporary, const std::string& target)
{
    if (!MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        return false;
    unguard();
    return true;
}

void remove_temporary(const std::string& temporary)
{
    DeleteFileA(temporary.c_str());
    unguard();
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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

size_t directory_part_length(const std::string& path)
{
    size_t last = path.rfind('/');
    return last == std::string::npos ? 0 : last + 1;
}

// The directory the temporary file was made in, open while it exists, and
// the file's name in it: the file is created, renamed and removed through
// that directory (the guard removes it so too), so that a directory
// renamed during the run keeps no temporary file.
int temporary_directory = -1;
std::string temporary_name;

void close_temporary_directory()
{
    if (temporary_directory >= 0)
        close(temporary_directory);
    temporary_directory = -1;
}

// A new file in the directory open on directory_fd, exclusively, under
// prefix and six characters that no file there has yet; its descriptor,
// or -1, with its name in *name.
int create_exclusive(int directory_fd, const std::string& prefix,
                     std::string* name)
{
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(getpid()) << 32) ^
                     static_cast<uint64_t>(now.tv_sec);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = prefix;
        for (int i = 0; i < 6; ++i) {
            // A step of a linear congruential generator: the names need
            // only differ, O_EXCL makes each one safe.
            state = state * 6364136223846793005u + 1442695040888963407u;
            candidate += letters[(state >> 33) % (sizeof letters - 1)];
        }
        int fd = openat(directory_fd, candidate.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0600);
        if (fd >= 0 || errno != EEXIST) {
            *name = candidate;
            return fd;
        }
    }
    return -1;
}

}  // namespace

FILE* open_for_reading(const char* path)
{
    // No controlling terminal is taken on by opening one.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    int flags = fcntl(fd, F_GETFL);
    FILE* file = nullptr;
    if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
}

file_kind kind_of_stream(FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0)
        return kind_other;
    if (S_ISREG(status.st_mode))
        return kind_regular;
    if (S_ISDIR(status.st_mode))
        return kind_directory;
    return kind_other;
}

output_kind kind_of_path(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return output_absent;
    return S_ISREG(status.st_mode) ? output_regular : output_other;
}

bool is_terminal(FILE* file)
{
    return isatty(fileno(file)) != 0;
}

void use_binary_mode(FILE*)
{
}

bool writes_append(FILE* file)
{
    int flags = fcntl(fileno(file), F_GETFL);
    return flags != -1 && (flags & O_APPEND) != 0;
}

void cut_stream(FILE* file, int64_t length)
{
    std::fflush(file);
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode))
        (void)ftruncate(fileno(file), static_cast<off_t>(length));
}

bool seek_to(FILE* file, int64_t offset, int origin)
{
    return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t tell_position(FILE* file)
{
    return ftello(file);
}

void align_descriptor(FILE* file)
{
    int64_t here = tell_position(file);
    if (here >= 0)
        (void)lseek(fileno(file), static_cast<off_t>(here), SEEK_SET);
}

bool names_same_file(const char* first_path, const char* second_path)
{
    struct stat first;
    struct stat second;
    return stat(first_path, &first) == 0 && stat(second_path, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool stream_is_file(FILE* file, const char* path)
{
    struct stat opened;
    struct stat named;
    return fstat(fileno(file), &opened) == 0 && stat(path, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool streams_share_file(FILE* first, FILE* second)
{
    struct stat one;
    struct stat other;
    return fstat(fileno(first), &one) == 0 && fstat(fileno(second), &other) == 0 &&
           S_ISREG(one.st_mode) && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

bool names_standard_output(const char* path)
{
    struct stat written;
    struct stat named;
    struct stat null_device;
    if (fstat(1, &written) != 0 || stat(path, &named) != 0 ||
        written.st_dev != named.st_dev || written.st_ino != named.st_ino)
        return false;
    return !(S_ISCHR(named.st_mode) && stat("/dev/null", &null_device) == 0 &&
             S_ISCHR(null_device.st_mode) &&
             named.st_rdev == null_device.st_rdev);
}

// Whether the kernel's protected_symlinks rule lets the caller follow the
// link whose lstat is link_status, at path: its owner is the caller or
// the owner of its directory, or that directory is not both sticky and
// world-writable. A directory that cannot be looked at is taken as shared.
bool may_follow_link(const std::string& path, const struct stat& link_status)
{
    if (link_status.st_uid == geteuid())
        return true;
    size_t part = directory_part_length(path);
    std::string directory = part == 0 ? std::string(".") : path.substr(0, part);
    struct stat status;
    if (stat(directory.c_str(), &status) != 0)
        return false;
    bool shared = (status.st_mode & S_ISVTX) != 0 &&
                  (status.st_mode & S_IWOTH) != 0;
    return !shared || status.st_uid == link_status.st_uid;
}

bool follow_links(const char* path, std::string* followed)
{
    // As many links as the system follows in a path; a longer chain or a
    // loop ends at the link reached, which the rename then replaces.
    constexpr int most_links = 40;
    std::string target = path;
    for (int hop = 0; hop < most_links; ++hop) {
        struct stat status;
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        if (!may_follow_link(target, status))
            return false;
        char text[PATH_MAX];
        ssize_t length = readlink(target.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof text)
            break;
        std::string link(text, static_cast<size_t>(length));
        if (link[0] == '/')
            target = link;
        else
            target = target.substr(0, directory_part_length(target)) + link;
    }
    *followed = target;
    return true;
}

bool may_write(const char* path)
{
    return access(path, W_OK) == 0;
}

FILE* create_temporary(const std::string& target, std::string* temporary)
{
    std::string prefix = temporary_prefix(target);
    if (prefix.empty())
        return nullptr;
    size_t directory_length = directory_part_length(target);
    std::string directory =
        directory_length == 0 ? "." : target.substr(0, directory_length);
    held_interrupts held = hold_interrupts();
    FILE* file = nullptr;
    int directory_fd =
        open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name;
    int fd = directory_fd < 0
                 ? -1
                 : create_exclusive(directory_fd,
                                    prefix.substr(directory_length), &name);
    if (fd >= 0) {
        file = fdopen(fd, "wb");
        if (file == nullptr) {
            close(fd);
            unlinkat(directory_fd, name.c_str(), 0);
        }
    }
    if (file != nullptr) {
        *temporary = target.substr(0, directory_length) + name;
        temporary_directory = directory_fd;
        temporary_name = name;
        guard(directory_fd, temporary_name, fd);
    } else if (directory_fd >= 0) {
        close(directory_fd);
    }
    release_interrupts(held);
    return file;
}

void set_permissions(FILE* temporary, const char* replaced)
{
    int fd = fileno(temporary);
    struct stat status;
    if (replaced != nullptr && stat(replaced, &status) == 0) {
        fchmod(fd, status.st_mode & 0777);
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

bool sync_to_disk(FILE* file)
{
    return fsync(fileno(file)) == 0;
}

// Both within the directory the temporary file was made in: the archive
// goes where its temporary file went, should that directory have been
// renamed meanwhile.
bool rename_temporary(const std::string& temporary, const std::string& target)
{
    held_interrupts held = hold_interrupts();
    bool renamed =
        renameat(temporary_directory, temporary_name.c_str(),
                 temporary_directory,
                 target.c_str() + directory_part_length(target)) == 0;
    (void)temporary;
    if (renamed) {
        unguard();
        close_temporary_directory();
    }
    release_interrupts(held);
    return renamed;
}

void remove_temporary(const std::string& temporary)
{
    held_interrupts held = hold_interrupts();
    unlinkat(temporary_directory, temporary_name.c_str(), 0);
    (void)temporary;
    unguard();
    close_temporary_directory();
    release_interrupts(held);
}

uint32_t read_tick_count()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

void raise_priority()
{
    (void)setpriority(PRIO_PROCESS, 0, -20);
}

#endif
