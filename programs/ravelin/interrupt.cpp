#include "programs/ravelin/interrupt.h"

#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace {

// The handler may run on any thread, also while the path is being
// replaced: the flag is cleared before the path changes and set after,
// so the handler sees either no path or a whole one.
char guarded_path[PATH_MAX + 1];
volatile sig_atomic_t guard_armed = 0;

const int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void on_interrupt(int signal_number)
{
    if (guard_armed != 0)
        (void)unlink(guarded_path);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    // The signal is blocked in its own handler: raised again, it ends the
    // process as soon as the handler returns.
    raise(signal_number);
}

}  // namespace

void install_interrupt_guard()
{
    for (int signal_number : guarded_signals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        // A signal the shell set to be ignored (nohup, a background job
        // without job control) stays ignored.
        if (sigaction(signal_number, nullptr, &action) == 0 &&
            action.sa_handler == SIG_IGN)
            continue;
        action.sa_handler = on_interrupt;
        sigfillset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal_number, &action, nullptr);
    }
}

void guard_file(const char* path)
{
    guard_armed = 0;
    if (path == nullptr || std::strlen(path) > PATH_MAX)
        return;
    std::memcpy(guarded_path, path, std::strlen(path) + 1);
    guard_armed = 1;
}
