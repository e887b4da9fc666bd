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
// operand. Setting it to 0 restarts the parser. With the rest of the
// parser's position it is the one state the parser keeps between calls.
extern int next_arg_index;

// What one call of next_option found.
struct parsed_option {
  // The option letter, a long option's value (0 when it has a flag target),
  // 1 for an operand in in-order mode, -1 when the options end, or '?'
  // after printing a diagnostic to standard error (':' for a missing
  // argument when the short text begins with ':').
  int value = -1;
  // The option's argument, or the operand of value 1; null when none.
  char* argument = nullptr;
  // After '?' or ':', the option behind the error (0 for an unknown or
  // ambiguous long one).
  int offending = 0;
};

// Whether next_option prints its diagnostics (a short text beginning with
// ':' silences them too).
enum class option_diagnostics { printed, silent };

// Parses the next option of `argv`. May reorder `argv`. When `long_index`
// is given it receives the table index of a long option.
[[nodiscard]] parsed_option next_option(
    int argc, char** argv, const char* short_text, const option_spec* long_table, int* long_index,
    option_diagnostics diagnostics = option_diagnostics::printed);
