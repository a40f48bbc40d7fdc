// Where a program's text goes: its messages and its progress line, to
// one stream. ferrow and deferrow write to standard output, as scripts
// read them there, unless -q or -c sends them to standard error; a
// program may write to standard error from the start and prefix its
// complaints with its name (complain).
#ifndef RAVELIN_PROGRAMS_CONSOLE_H
#define RAVELIN_PROGRAMS_CONSOLE_H

#include <cstdarg>
#include <cstdio>

struct program_console {
    FILE* messages;
    // No progress line is drawn (-q, deferrow -l): the line break that
    // would end one is left out of a message, and progress text is not
    // printed at all.
    bool no_progress;
    // The program's name, for complain(); may stay null otherwise.
    const char* program;
};

#if defined(__GNUC__)
#define RAVELIN_PROGRAMS_PRINTF(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define RAVELIN_PROGRAMS_PRINTF(format_index, first_argument)
#endif

// A message, flushed at once. Without a progress line a leading line
// break is left out.
RAVELIN_PROGRAMS_PRINTF(2, 3)
void say_to(const program_console& console, const char* format, ...);
void say_to_list(const program_console& console, const char* format,
                 va_list arguments);

// Text of the progress line (and the line breaks around it), flushed;
// nothing without one.
void print_progress_text(const program_console& console, const char* text);

// "program: file: reason" and a line break, the form a message about one
// file takes where many files pass (a null file gives "program: reason").
RAVELIN_PROGRAMS_PRINTF(3, 4)
void complain(const program_console& console, const char* file,
              const char* format, ...);

#endif  // RAVELIN_PROGRAMS_CONSOLE_H
