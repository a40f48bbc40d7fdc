/*
 * Formats text onto the console's one stream and flushes it after each call, so that it shows at
 * once even when buffered.
 */
#include "programs/common/console.h"

void say_to_list(const program_console& console, const char* format,
                 va_list arguments)
{
    // Only one line break is dropped: "\n\nDone" still prints as "\nDone".
    if (console.no_progress && format[0] == '\n')
        ++format;
    std::vfprintf(console.messages, format, arguments);
    std::fflush(console.messages);
}

void say_to(const program_console& console, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say_to_list(console, format, arguments);
    va_end(arguments);
}

void print_progress_text(const program_console& console, const char* text)
{
    if (console.no_progress)
        return;
    std::fputs(text, console.messages);
    std::fflush(console.messages);
}

// The format needs no line break at its end, as one is added here; a leading one is kept, whatever
// no_progress says.
void complain(const program_console& console, const char* file,
              const char* format, ...)
{
    if (console.program != nullptr)
        std::fprintf(console.messages, "%s: ", console.program);
    if (file != nullptr)
        std::fprintf(console.messages, "%s: ", file);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(console.messages, format, arguments);
    va_end(arguments);
    std::fputc('\n', console.messages);
    std::fflush(console.messages);
}
