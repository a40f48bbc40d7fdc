#include "programs/common/options.h"

#include <ravelin/archive.h>

#include <cstring>

namespace {

const option_spec* find_letter(const option_parser& parser, char letter)
{
    for (size_t i = 0; i < parser.option_count; ++i)
        if (parser.options[i].letter == letter && letter != '\0')
            return &parser.options[i];
    return nullptr;
}

// The row whose word is argument, or whose word (a value option's) is the
// part before its '='; *value then points after it.
const option_spec* find_word(const option_parser& parser, const char* argument,
                             const char** value)
{
    for (size_t i = 0; i < parser.option_count; ++i) {
        const option_spec& option = parser.options[i];
        if (option.word == nullptr)
            continue;
        if (std::strcmp(argument, option.word) == 0) {
            if (option.value == value_after_equals)
                continue;  // no value of its own: not this option
            *value = nullptr;
            return &option;
        }
        size_t length = std::strlen(option.word);
        if (option.value != value_none && option.word[1] == '-' &&
            std::strncmp(argument, option.word, length) == 0 &&
            argument[length] == '=') {
            *value = argument + length + 1;
            return &option;
        }
    }
    return nullptr;
}

// The letters after the dash are read as options only when each is an
// option's letter, every one of them combines unless it stands alone, and
// a value letter ends them (or, with attached_values, takes the rest):
// checked whole before the first letter counts, so that "-qx" stays one
// unknown word (or one file name).
bool is_letter_group(const option_parser& parser, const char* letters)
{
    if (letters[0] == '\0' || letters[0] == '-')
        return false;
    bool alone = letters[1] == '\0';
    if (!alone && !parser.letter_groups && !parser.attached_values)
        return false;
    for (const char* c = letters; *c != '\0'; ++c) {
        const option_spec* option = find_letter(parser, *c);
        if (option == nullptr || (!alone && !option->combines))
            return false;
        bool last = c[1] == '\0';
        if (option->value != value_none)
            return last || parser.attached_values;
        if (!last && !parser.letter_groups)
            return false;
    }
    return true;
}

// The value of an option at its end: the next argument, whatever it is.
parsed_argument take_value(option_parser* parser, parsed_argument parsed)
{
    if (parser->index < parser->argc) {
        parsed.value = parser->argv[parser->index++];
        parsed.value_separate = true;
        if (parsed.value != nullptr)
            return parsed;
    }
    parsed.kind = parsed_missing_value;
    return parsed;
}

parsed_argument next_letter(option_parser* parser, const char* text)
{
    const option_spec* option = find_letter(*parser, *parser->group);
    ++parser->group;
    parsed_argument parsed;
    parsed.kind = parsed_option;
    parsed.id = option->id;
    parsed.text = text;
    if (option->value != value_none) {
        const char* rest = parser->group;
        parser->group = nullptr;
        if (*rest != '\0') {
            parsed.value = rest;
            return parsed;
        }
        return take_value(parser, parsed);
    }
    if (*parser->group == '\0')
        parser->group = nullptr;
    return parsed;
}

}  // namespace

option_parser make_option_parser(const option_spec* options,
                                 size_t option_count, int argc, char** argv)
{
    option_parser parser;
    parser.options = options;
    parser.option_count = option_count;
    parser.argc = argc;
    parser.argv = argv;
    return parser;
}

parsed_argument next_argument(option_parser* parser)
{
    if (parser->group != nullptr)
        return next_letter(parser, parser->argv[parser->index - 1]);
    const char* argument = nullptr;
    while (argument == nullptr) {
        if (parser->index >= parser->argc)
            return {};
        argument = parser->argv[parser->index++];
    }
    parsed_argument parsed;
    parsed.text = argument;
    if (parser->options_ended || argument[0] != '-' || argument[1] == '\0') {
        parsed.kind = parsed_operand;
        parsed.after_options_end = parser->options_ended;
        return parsed;
    }
    if (parser->double_dash_ends_options && std::strcmp(argument, "--") == 0) {
        parser->options_ended = true;
        return next_argument(parser);
    }
    const char* value = nullptr;
    if (const option_spec* option = find_word(*parser, argument, &value)) {
        parsed.kind = parsed_option;
        parsed.id = option->id;
        parsed.value = value;
        if (option->value == value_required && value == nullptr)
            return take_value(parser, parsed);
        return parsed;
    }
    if (is_letter_group(*parser, argument + 1)) {
        parser->group = argument + 1;
        return next_letter(parser, argument);
    }
    parsed.kind = parser->unknown_is_operand ? parsed_operand : parsed_unknown;
    return parsed;
}

bool parse_thread_count(const char* text, uint32_t* threads)
{
    if (text == nullptr || *text == '\0')
        return false;
    uint32_t count = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        count = count * 10 + static_cast<uint32_t>(*c - '0');
        if (count > RAVELIN_MOST_THREADS)
            return false;
    }
    *threads = count;
    return true;
}
