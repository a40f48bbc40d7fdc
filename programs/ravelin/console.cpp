/*
 * Turns the program's messages and its progress line into text on standard error. The report
 * functions share one formatter, and console_verbosity decides which of them speak and whether a
 * meter may draw. A meter is set up by start_meter before any update; an empty label in it means
 * that it never draws, and its shown flag tells clear_meter whether there is a line to wipe.
 */
#include "programs/ravelin/console.h"
#include "programs/common/console.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

int console_verbosity = verbosity_default;

namespace {

const program_console errors = {stderr, true, "ravelin"};

void say(const char* format, va_list arguments)
{
    // A message longer than 4095 characters is cut, since vsnprintf keeps to the buffer and ends
    // the text with a null.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, arguments);
    // Results already printed come out ahead of the message when both streams go to the same
    // place.
    std::fflush(stdout);
    // The finished text goes through "%s", so that a percent sign in a file name is not taken as a
    // format again.
    complain(errors, nullptr, "%s", text);
}

}  // namespace

void report_error(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
}

void report_warning(const char* format, ...)
{
    if (console_verbosity < verbosity_warnings)
        return;
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
}

void report_summary(const char* format, ...)
{
    if (console_verbosity < verbosity_summary)
        return;
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
}

uint64_t now_ms()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
            .count());
}

std::string human_size(uint64_t bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B",
                      static_cast<unsigned long long>(bytes));
        return text;
    }
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1310720 bytes become 1280, then 1.25 with unit 2: "1.25 MiB". The bound 4 is the last index
    // of units, so larger sizes stay in TiB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.2f %s", value, units[unit]);
    return text;
}

void start_meter(progress_meter* meter, const std::string& label,
                 bool decompressing)
{
    meter->label.clear();
    meter->shown = false;
    meter->decompressing = decompressing;
    meter->started_ms = now_ms();
    // Counting from the start delays the first drawing by 250 ms, so a shorter job draws nothing.
    meter->drawn_ms = meter->started_ms;
    if (console_verbosity >= verbosity_default && isatty(STDERR_FILENO) == 1)
        meter->label = label;
}

void update_meter(progress_meter* meter, uint64_t bytes_in,
                  uint64_t bytes_out)
{
    if (meter == nullptr || meter->label.empty())
        return;
    uint64_t now = now_ms();
    if (now - meter->drawn_ms < 250)
        return;
    meter->drawn_ms = now;
    // Done is what the user's side of the job has seen: the plain bytes.
    uint64_t plain = meter->decompressing ? bytes_out : bytes_in;
    // The ratio is plain over packed in both directions: 3 MiB plain and 1 MiB packed after 2 s
    // show 3.000 and 1.5 MiB/s.
    uint64_t packed = meter->decompressing ? bytes_in : bytes_out;
    double seconds = static_cast<double>(now - meter->started_ms) / 1000.0;
    double ratio = packed == 0 ? 0.0
                               : static_cast<double>(plain) /
                                     static_cast<double>(packed);
    double speed = seconds > 0 ? static_cast<double>(plain) / seconds /
                                     (1024.0 * 1024.0)
                               : 0.0;
    // The return goes back to the line's start and the escape erases what a longer earlier line
    // left behind; without a newline the next redraw lands on the same line.
    std::fprintf(stderr, "\rravelin: %s: %s, ratio %.3f, %.1f MiB/s\x1b[K",
                 meter->label.c_str(), human_size(plain).c_str(), ratio,
                 speed);
    std::fflush(stderr);
    meter->shown = true;
}

void clear_meter(progress_meter* meter)
{
    if (meter == nullptr || !meter->shown)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    meter->shown = false;
}
