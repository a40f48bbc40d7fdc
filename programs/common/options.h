// The command-line parser of the programs: each program describes its
// options in a table, and the parser hands back its arguments one at a
// time, in order, as options (with their values) or operands.
//
// What it reads, for an option of letter x and long word --word:
//   -x                   the option
//   -xyz                 -x -y -z (letter_groups), when every letter is one
//                        that combines; any other letter in the group makes
//                        the whole argument unknown (or an operand).
//   -x VALUE, --word VALUE, --word=VALUE
//                        for an option that takes a value; the next
//                        argument is taken whatever it looks like. A
//                        value_after_equals option takes its long word's
//                        value only after '=' (a bare --word is unknown).
//   -xVALUE, -yxVALUE    (attached_values) the rest of the argument is the
//                        value; else a value letter must end its argument.
//   -                    always an operand (standard input by custom)
//   --                   the end of the options, where the program asks so
// A word that is not a letter group (ferrow's -mem) is written in the
// table with its dash, as is every long word.
//
// ferrow and deferrow read their command lines as they always did: every
// option a whole argument (no letter groups, no attached values), and
// --threads=N and --directory=DIR only after '='.
#ifndef RAVELIN_PROGRAMS_OPTIONS_H
#define RAVELIN_PROGRAMS_OPTIONS_H

#include <cstddef>
#include <cstdint>

enum option_value {
    value_none,
    value_required,      // -x VALUE, --word VALUE, --word=VALUE
    value_after_equals,  // -x VALUE, --word=VALUE
};

struct option_spec {
    int id;               // what the program acts on; several rows may share one
    char letter;          // -x, or '\0' for none
    const char* word;     // "--word" or "-word" as typed, or nullptr
    option_value value;
    bool combines;        // the letter may stand in a group (-tq)
};

struct option_parser {
    const option_spec* options;
    size_t option_count;
    int argc;
    char** argv;
    // An argument that starts with '-' but is no option is an operand (a
    // file named -x), rather than an unknown option.
    bool unknown_is_operand = false;
    // "--" ends the options: every later argument is an operand.
    bool double_dash_ends_options = false;
    // -tq reads as -t -q.
    bool letter_groups = true;
    // -T4 reads as -T 4.
    bool attached_values = true;

    // Where the parse stands.
    int index = 1;
    const char* group = nullptr;  // the rest of a letter group being read
    bool options_ended = false;
};

enum parse_kind {
    parsed_option,
    parsed_operand,
    parsed_unknown,        // a word starting with '-' that is no option
    parsed_missing_value,  // an option that takes a value, at the very end
    parsed_end,            // no argument left
};

struct parsed_argument {
    parse_kind kind = parsed_end;
    int id = 0;                    // of an option (also of a missing value)
    const char* value = nullptr;   // an option's value
    const char* text = nullptr;    // the whole argument as typed
    bool value_separate = false;   // the value was the next argument
    bool after_options_end = false;  // an operand after "--"
};

option_parser make_option_parser(const option_spec* options,
                                 size_t option_count, int argc, char** argv);

// The next argument; null entries of argv are skipped.
parsed_argument next_argument(option_parser* parser);

// The thread count of "-T N" or "--threads=N" in the programs: 0 (as many
// as the processors the process may run on) to RAVELIN_MOST_THREADS, in
// decimal digits alone; false for anything else.
bool parse_thread_count(const char* text, uint32_t* threads);

#endif  // RAVELIN_PROGRAMS_OPTIONS_H
