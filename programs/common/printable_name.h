// Names as the terminal gets them, in both programs' messages and progress
// lines: a stored name or a path may hold any byte but zero.
#ifndef RAVELIN_PROGRAMS_PRINTABLE_NAME_H
#define RAVELIN_PROGRAMS_PRINTABLE_NAME_H

#include <string>

// name with bytes below 0x20 and 0x7F shown as \xHH, so that it can
// neither move the cursor, clear the screen or set the window title, nor
// fake a line of its own.
std::string printable_name(const std::string& name);

#endif  // RAVELIN_PROGRAMS_PRINTABLE_NAME_H
