#include "programs/common/interrupt_guard.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The exit status -1 after a signal.
constexpr int interrupted_status = 255;

// The guarded file, for the handler, which may only read memory: a copy
// of its name (a stored name holds at most 65525 bytes, a directory's
// path joined to it on Windows up to some thousands more), written before
// guarded is set. A lock-free atomic, as the handler runs on a thread of
// its own on Windows.
char guarded_name[65536 + 4096];
int guarded_descriptor = -1;
std::atomic<bool> guarded{false};
// Set before the handlers are installed and never changed after.
bool by_the_signal = false;

bool copy_name(const char* name)
{
    size_t length = std::strlen(name);
    if (length >= sizeof guarded_name)
        return false;
    std::memcpy(guarded_name, name, length + 1);
    return true;
}

}  // namespace

#ifdef _WIN32

#include <windows.h>

#include <io.h>

namespace {

const int interrupting_signals[] = {SIGINT, SIGTERM, SIGBREAK};
bool close_before_removing = false;

// Runs on the thread that the console's control event starts. A file
// opened without delete sharing (deferrow's) cannot be renamed or deleted
// while its descriptor is open, so its name still leads to it: it is
// closed, then removed. One opened with delete sharing (ferrow's, which
// the main thread still holds open) loses its name now and its data when
// the process ends.
void end_on_signal(int)
{
    if (guarded.load()) {
        if (close_before_removing)
            _close(guarded_descriptor);
        DeleteFileA(guarded_name);
    }
    std::_Exit(interrupted_status);
}

}  // namespace

void install_interrupt_handlers(bool)
{
    for (int signal_number : interrupting_signals) {
        void (*previous)(int) = std::signal(signal_number, end_on_signal);
        if (previous == SIG_IGN)
            std::signal(signal_number, SIG_IGN);
    }
}

void restore_interrupt_handlers()
{
    for (int signal_number : interrupting_signals)
        std::signal(signal_number, SIG_DFL);
}

held_interrupts hold_interrupts()
{
    return {};
}

void release_interrupts(const held_interrupts&)
{
}

void guard_file(int, const char* name, int fd, bool close_first)
{
    if (!copy_name(name))
        return;
    guarded_descriptor = fd;
    close_before_removing = close_first;
    guarded.store(true);
}

bool fail_own_writes(bool, bool)
{
    return false;
}

void remove_guarded_file()
{
}

#else  // POSIX

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr int interrupting_count =
    sizeof interrupting_signals / sizeof interrupting_signals[0];
struct sigaction previous_actions[interrupting_count];
bool handler_installed[interrupting_count];
int guarded_directory = -1;
dev_t guarded_device;
ino_t guarded_inode;
// What fail_own_writes asked for: set before any handler reads them.
bool own_file_size_signal_fails = false;
bool own_pipe_signal_fails = false;

// Async-signal-safe calls only (fstatat, unlinkat).
void remove_if_still_guarded()
{
    struct stat named;
    if (guarded.load() &&
        fstatat(guarded_directory, guarded_name, &named,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == guarded_device && named.st_ino == guarded_inode)
        unlinkat(guarded_directory, guarded_name, 0);
}

// The kernel sends SIGXFSZ and SIGPIPE to the process whose own write
// went past the file size limit or into a pipe with no reader, naming
// that process as the sender; returning lets the write fail. Otherwise
// async-signal-safe calls only (fstatat, unlinkat, sigaction, raise,
// _exit).
void end_on_signal(int signal_number, siginfo_t* info, void*)
{
    bool own_write = info != nullptr && info->si_pid == getpid();
    if (own_write && ((signal_number == SIGXFSZ && own_file_size_signal_fails) ||
                      (signal_number == SIGPIPE && own_pipe_signal_fails)))
        return;
    remove_if_still_guarded();
    if (!by_the_signal)
        _exit(interrupted_status);
    // Every interrupting signal is held while the handler runs: raised
    // again with its default action, it ends the process as the handler
    // returns, from whichever thread it came to.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

// Installs the handler for signal_number unless the program was started
// with it ignored (the previous action, in *previous, is SIG_IGN); true
// when installed.
bool install_handler(int signal_number, struct sigaction* previous)
{
    struct sigaction action = {};
    action.sa_sigaction = end_on_signal;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    return sigaction(signal_number, nullptr, previous) == 0 &&
           previous->sa_handler != SIG_IGN &&
           sigaction(signal_number, &action, nullptr) == 0;
}

}  // namespace

bool fail_own_writes(bool file_size_limit, bool broken_pipe)
{
    own_file_size_signal_fails = file_size_limit;
    own_pipe_signal_fails = broken_pipe;
    struct sigaction previous;
    if (broken_pipe)
        install_handler(SIGPIPE, &previous);
    return file_size_limit && install_handler(SIGXFSZ, &previous);
}

void remove_guarded_file()
{
    held_interrupts held = hold_interrupts();
    remove_if_still_guarded();
    unguard_file();
    release_interrupts(held);
}

void install_interrupt_handlers(bool file_size_limit)
{
    for (int i = 0; i < interrupting_count; ++i) {
        handler_installed[i] = false;
        if (interrupting_signals[i] == SIGXFSZ && !file_size_limit)
            continue;
        handler_installed[i] =
            install_handler(interrupting_signals[i], &previous_actions[i]);
    }
}

void restore_interrupt_handlers()
{
    for (int i = 0; i < interrupting_count; ++i)
        if (handler_installed[i])
            sigaction(interrupting_signals[i], &previous_actions[i], nullptr);
}

held_interrupts hold_interrupts()
{
    sigset_t blocked;
    held_interrupts held;
    sigemptyset(&blocked);
    for (int signal_number : interrupting_signals)
        sigaddset(&blocked, signal_number);
    sigprocmask(SIG_BLOCK, &blocked, &held.previous);
    return held;
}

void release_interrupts(const held_interrupts& held)
{
    sigprocmask(SIG_SETMASK, &held.previous, nullptr);
}

void guard_file(int directory_fd, const char* name, int fd, bool)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !copy_name(name))
        return;
    guarded_device = status.st_dev;
    guarded_inode = status.st_ino;
    guarded_directory = directory_fd;
    guarded_descriptor = fd;
    guarded.store(true);
}

#endif

void end_interrupts_by_signal()
{
    by_the_signal = true;
}

void unguard_file()
{
    guarded.store(false);
}
