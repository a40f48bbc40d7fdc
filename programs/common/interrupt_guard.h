// The programs' interrupt guard: the one file a program is writing (the
// temporary archive of ferrow, the file deferrow extracts) is removed
// when an interrupting signal ends the program, which then exits with
// status -1. Interrupting are SIGINT, SIGTERM, SIGHUP and SIGPIPE (which a
// write to a closed standard output raises), on request SIGXFSZ, on
// Windows SIGINT, SIGTERM and SIGBREAK. A signal that the program was
// started with ignored stays ignored (nohup, a job in the background).
#ifndef RAVELIN_PROGRAMS_INTERRUPT_GUARD_H
#define RAVELIN_PROGRAMS_INTERRUPT_GUARD_H

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#endif

// The directory_fd of guard_file for a name that is a path.
#if defined(_WIN32)
constexpr int interrupt_guard_directory = -1;
#else
constexpr int interrupt_guard_directory = AT_FDCWD;
#endif

// Makes the interrupting signals end the program (removing a guarded file);
// with file_size_limit SIGXFSZ too. restore_interrupt_handlers puts back
// what was there before.
void install_interrupt_handlers(bool file_size_limit);
void restore_interrupt_handlers();

// After the guarded file is removed, the program ends by the signal that
// came, with its default action, rather than with status -1, so that a
// shell or tar sees which signal it was (as the tools of lz4, zstd and
// gzip's kind end). POSIX; Windows keeps status -1.
void end_interrupts_by_signal();

// The interrupting signals held back (POSIX; nothing on Windows), so that
// the handler meets neither a file created but not yet guarded, nor one
// renamed or removed but still guarded, nor half a name.
struct held_interrupts {
#if !defined(_WIN32)
    sigset_t previous;
#endif
};
held_interrupts hold_interrupts();
void release_interrupts(const held_interrupts& held);

// From now on the handler removes name, relative to the directory open on
// directory_fd (AT_FDCWD, or -1 on Windows, for a path), the file this
// process created and holds open on fd, but only while the name still
// leads to that file: it may have been renamed and another put in its
// place. On Windows, close_first closes fd before the name is removed (a
// file opened without delete sharing). A name too long for the guard's
// copy is not guarded.
void guard_file(int directory_fd, const char* name, int fd, bool close_first);
// No file is guarded any more.
void unguard_file();

// Makes a SIGXFSZ (with file_size_limit) and a SIGPIPE (with broken_pipe)
// that the program's own write raises let that write fail (EFBIG, EPIPE),
// to be reported as a failed write, instead of ending the program: the
// kernel raises them in the writing process, as their sender. Sent by
// another process they interrupt as ever. Handled so from now on, for the
// whole run, unless the program was started with them ignored (then such
// a write always failed). True when SIGXFSZ is now so handled. Nothing on
// Windows, which raises neither: false.
bool fail_own_writes(bool file_size_limit, bool broken_pipe);

// Removes the guarded file as an interrupting signal would (only while its
// name still leads to it), without ending the program, and guards it no
// more: for a run that ends as an interrupted one. Nothing on Windows.
void remove_guarded_file();

#endif  // RAVELIN_PROGRAMS_INTERRUPT_GUARD_H
