// ravelin's standard error: messages as "ravelin: FILE: reason", the
// progress line (only on a terminal) and the summary line of -v.
#ifndef RAVELIN_PROGRAM_CONSOLE_H
#define RAVELIN_PROGRAM_CONSOLE_H

#include "programs/ravelin/jobs.h"

#include <cstdint>

// The verbosity the messages below obey; set once from the command line.
extern int console_verbosity;

#if defined(__GNUC__)
#define RAVELIN_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define RAVELIN_PRINTF(a, b)
#endif

// "ravelin: " and the text, a line on standard error, always shown.
void report_error(const char* format, ...) RAVELIN_PRINTF(1, 2);
// The same, unless -q.
void report_warning(const char* format, ...) RAVELIN_PRINTF(1, 2);
// The same with -v only.
void report_summary(const char* format, ...) RAVELIN_PRINTF(1, 2);

// Milliseconds of a steady clock.
uint64_t now_ms();

// Starts meter for label: drawn only when standard error is a terminal
// and the verbosity is the default or more.
void start_meter(progress_meter* meter, const std::string& label,
                 bool decompressing);
// Redraws the line when a quarter second has passed: bytes done, the
// ratio so far and the speed.
void update_meter(progress_meter* meter, uint64_t bytes_in,
                  uint64_t bytes_out);
// Clears the line, so that the next message starts on a clean line.
void clear_meter(progress_meter* meter);

// "1.25 MiB", "512 B": sizes as the summaries show them.
std::string human_size(uint64_t bytes);

#endif  // RAVELIN_PROGRAM_CONSOLE_H
