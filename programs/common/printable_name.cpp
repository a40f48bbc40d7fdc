/*
 * Rewrites a name's control bytes as text, leaving UTF-8 sequences intact.
 */
#include "programs/common/printable_name.h"

#include <cstdio>

std::string printable_name(const std::string& name)
{
    std::string shown;
    for (char c : name) {
        // Where char is signed, 0xC3 would otherwise compare below 0x20.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}
