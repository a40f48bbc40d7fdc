// The partial output an interrupting signal removes.
#ifndef RAVELIN_PROGRAM_INTERRUPT_H
#define RAVELIN_PROGRAM_INTERRUPT_H

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE: each
// removes the guarded file, if any, and then ends the process by the same
// signal, with its default action, as if the handler had not been there.
void install_interrupt_guard();

// The file an interrupting signal removes from now on (one at a time);
// nullptr guards nothing.
void guard_file(const char* path);

#endif  // RAVELIN_PROGRAM_INTERRUPT_H
