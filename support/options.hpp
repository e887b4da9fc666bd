// The command-line option parser shared by the tools: short option letters
// (grouped, with attached or separate arguments), long options abbreviated to
// any unambiguous prefix, operands permuted behind the options unless
// POSIXLY_CORRECT is set, and "--" ending the options.
#pragma once

enum : int { ARG_NONE = 0, ARG_REQUIRED = 1, ARG_OPTIONAL = 2 };

// One long option; a table ends with an entry whose name is null. Entries
// with equal kind, target and value are synonyms.
struct option_spec {
  const char* option_name;
  int argument_kind;
  int* flag_target;
  int option_value;
};

// Option values of the two informational long options of every tool.
constexpr int OPTION_HELP = -130;
constexpr int OPTION_VERSION = -131;

// Index of the next word to examine; after the options end, the first
// operand. Setting it to 0 restarts the parser.
extern int next_arg_index;
// Argument of the option just returned, or null.
extern char* option_argument;
// The option behind the last error (0 for an unknown or ambiguous long one).
extern int offending_option;
// Diagnostics are printed while this is 1.
extern int option_errors_enabled;

// Returns the next option letter, a long option's value (0 when it has a
// flag target), 1 for an operand in in-order mode, -1 when the options end,
// or '?' after printing a diagnostic to standard error (':' for a missing
// argument when `short_text` begins with ':'). May reorder `argv`. When
// `long_index` is given it receives the table index of a long option.
int next_option(int argc, char** argv, const char* short_text, const option_spec* long_table,
                int* long_index);
