// The option parser: short clusters, abbreviated long options, permutation.
#include "support/options.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/quote.hpp"

int next_arg_index = 1;

namespace {

enum class ordering { stop_at_operand, permute, operands_in_order };

// Where the parser is beyond next_arg_index, and how it was started: the
// rest of the parser's position.
struct parser_state {
  bool initialised = false;
  // Unparsed rest of the current option word; null or empty when none.
  char* word_rest = nullptr;
  // The operand words passed over so far in permute mode.
  int skipped_start = 1;
  int skipped_end = 1;
  ordering option_ordering = ordering::permute;
  bool posix_flag = false;
};

parser_state state;

void initialise(const char* short_text) {
  state.word_rest = nullptr;
  state.skipped_start = state.skipped_end = next_arg_index;
  state.posix_flag = std::getenv("POSIXLY_CORRECT") != nullptr;
  if (short_text[0] == '-')
    state.option_ordering = ordering::operands_in_order;
  else if (short_text[0] == '+' || state.posix_flag)
    state.option_ordering = ordering::stop_at_operand;
  else
    state.option_ordering = ordering::permute;
  state.initialised = true;
}

bool is_operand(const char* word) { return word[0] != '-' || word[1] == '\0'; }

// Moves the option words parsed since the skipped operands in front of them,
// keeping the order within each block; the skipped range then ends at
// next_arg_index.
void move_options_before_skipped(char** argv) {
  std::rotate(argv + state.skipped_start, argv + state.skipped_end, argv + next_arg_index);
  state.skipped_start += next_arg_index - state.skipped_end;
  state.skipped_end = next_arg_index;
}

bool options_after_skipped() {
  return state.skipped_start != state.skipped_end && state.skipped_end != next_arg_index;
}

bool same_option(const option_spec& a, const option_spec& b) {
  return a.argument_kind == b.argument_kind && a.flag_target == b.flag_target &&
         a.option_value == b.option_value;
}

// What a long option's name, as typed, fits in the table.
struct long_match {
  const option_spec* found = nullptr;
  int index = -1;
  bool ambiguous = false;  // it fits entries of different meaning, none exactly
};

// Matches the first `length` bytes of `name` against the table: an exact
// name wins; otherwise the first entry it abbreviates, unless it also
// abbreviates one that is not its synonym.
long_match match_long_option(const char* name, std::size_t length, const option_spec* long_table) {
  long_match match;
  bool different = false;
  for (int i = 0; long_table[i].option_name != nullptr; ++i) {
    const option_spec& entry = long_table[i];
    if (std::strncmp(entry.option_name, name, length) != 0) continue;
    if (std::strlen(entry.option_name) == length) {
      match.found = &entry;
      match.index = i;
      return match;
    }
    if (match.found == nullptr) {
      match.found = &entry;
      match.index = i;
    } else if (!same_option(*match.found, entry)) {
      different = true;
    }
  }
  match.ambiguous = different;
  return match;
}

// Takes the argument of long option `found`, from after its '=' (`equals`,
// or null) or from the next word. Returns 0 when the option is complete,
// else the parser's error result after its diagnostic.
int take_long_argument(int argc, char** argv, const option_spec& found, char* equals,
                       const char* typed_word, bool print_errors, bool colon_mode,
                       parsed_option& found_option) {
  if (equals != nullptr) {
    if (found.argument_kind == ARG_NONE) {
      if (print_errors)
        std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", argv[0],
                     found.option_name);
      found_option.offending = found.option_value;
      return '?';
    }
    found_option.argument = equals + 1;
  } else if (found.argument_kind == ARG_REQUIRED) {
    if (next_arg_index >= argc) {
      if (print_errors)
        std::fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0],
                     escape_name(typed_word));
      found_option.offending = found.option_value;
      return colon_mode ? ':' : '?';
    }
    found_option.argument = argv[next_arg_index++];
  }
  return 0;
}

// The long option of the word at next_arg_index; word_rest is its text after
// the leading "--".
int parse_long_option(int argc, char** argv, const option_spec* long_table, int* long_index,
                      bool print_errors, bool colon_mode, parsed_option& found_option) {
  char* name = state.word_rest;
  char* name_end = name;
  while (*name_end != '\0' && *name_end != '=') ++name_end;
  long_match match = match_long_option(name, static_cast<std::size_t>(name_end - name), long_table);

  state.word_rest = nullptr;
  const char* typed_word = argv[next_arg_index++];
  if (match.ambiguous || match.found == nullptr) {
    if (print_errors && match.ambiguous)
      std::fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], escape_name(typed_word));
    else if (print_errors)
      std::fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], escape_name(name));
    found_option.offending = 0;
    return '?';
  }

  const option_spec& found = *match.found;
  if (int error = take_long_argument(argc, argv, found, *name_end == '=' ? name_end : nullptr,
                                     typed_word, print_errors, colon_mode, found_option))
    return error;
  if (long_index != nullptr) *long_index = match.index;
  if (found.flag_target != nullptr) {
    *found.flag_target = found.option_value;
    return 0;
  }
  return found.option_value;
}

// An option letter as the messages show it: a word typed on the command
// line may be a file name holding anything, controls included.
const char* escaped_letter(char c) {
  const char letter[2] = {c, '\0'};
  return escape_name(letter);
}

// The next letter of the short-option cluster in word_rest.
int parse_short_option(int argc, char** argv, const char* letters, bool print_errors,
                       bool colon_mode, parsed_option& found_option) {
  char c = *state.word_rest++;
  const char* in_text = std::strchr(letters, c);
  if (*state.word_rest == '\0') ++next_arg_index;

  if (in_text == nullptr || c == ':') {
    if (print_errors) {
      if (state.posix_flag)
        std::fprintf(stderr, "%s: illegal option -- %s\n", argv[0], escaped_letter(c));
      else
        std::fprintf(stderr, "%s: invalid option -- %s\n", argv[0], escaped_letter(c));
    }
    found_option.offending = static_cast<unsigned char>(c);
    return '?';
  }
  if (in_text[1] != ':') return static_cast<unsigned char>(c);

  int result = static_cast<unsigned char>(c);
  if (in_text[2] == ':') {
    // An optional argument must be attached to its letter.
    if (*state.word_rest != '\0') {
      found_option.argument = state.word_rest;
      ++next_arg_index;
    }
  } else if (*state.word_rest != '\0') {
    found_option.argument = state.word_rest;
    ++next_arg_index;
  } else if (next_arg_index >= argc) {
    if (print_errors)
      std::fprintf(stderr, "%s: option requires an argument -- %s\n", argv[0], escaped_letter(c));
    found_option.offending = static_cast<unsigned char>(c);
    result = colon_mode ? ':' : '?';
  } else {
    found_option.argument = argv[next_arg_index++];
  }
  state.word_rest = nullptr;
  return result;
}

// find_option_word's answer when next_arg_index is at an option word.
constexpr int option_word_found = 2;

// In permute mode, passes over the operands at next_arg_index, first moving
// the options parsed since the last operands in front of those.
void pass_over_operands(int argc, char** argv) {
  if (options_after_skipped())
    move_options_before_skipped(argv);
  else if (state.skipped_end != next_arg_index)
    state.skipped_start = next_arg_index;
  while (next_arg_index < argc && is_operand(argv[next_arg_index])) ++next_arg_index;
  state.skipped_end = next_arg_index;
}

// Consumes a "--" at next_arg_index: every word after it is an operand.
void end_options_at_double_dash(int argc, char** argv) {
  ++next_arg_index;
  if (options_after_skipped())
    move_options_before_skipped(argv);
  else if (state.skipped_start == state.skipped_end)
    state.skipped_start = next_arg_index;
  state.skipped_end = next_arg_index = argc;
}

// Moves next_arg_index to the next option word: option_word_found then, -1
// when the options end (next_arg_index at the first operand), or 1 for an
// operand returned in `found_option` in in-order mode.
int find_option_word(int argc, char** argv, parsed_option& found_option) {
  if (state.skipped_end > next_arg_index) state.skipped_end = next_arg_index;
  if (state.skipped_start > next_arg_index) state.skipped_start = next_arg_index;

  if (state.option_ordering == ordering::permute) pass_over_operands(argc, argv);
  if (next_arg_index < argc && std::strcmp(argv[next_arg_index], "--") == 0)
    end_options_at_double_dash(argc, argv);

  if (next_arg_index >= argc) {
    if (state.skipped_start != state.skipped_end) next_arg_index = state.skipped_start;
    return -1;
  }
  if (!is_operand(argv[next_arg_index])) return option_word_found;
  if (state.option_ordering == ordering::stop_at_operand) return -1;
  found_option.argument = argv[next_arg_index++];
  return 1;
}

// next_option's result, with its argument and culprit put in `found_option`.
int parse_next(int argc, char** argv, const char* short_text, const option_spec* long_table,
               int* long_index, bool errors_printed, parsed_option& found_option) {
  if (argc < 1) return -1;
  if (next_arg_index == 0) {
    next_arg_index = 1;
    initialise(short_text);
  } else if (!state.initialised) {
    initialise(short_text);
  }

  const char* letters = short_text;
  if (letters[0] == '-' || letters[0] == '+') ++letters;
  bool colon_mode = letters[0] == ':';
  bool print_errors = errors_printed && !colon_mode;

  if (state.word_rest == nullptr || *state.word_rest == '\0') {
    if (int result = find_option_word(argc, argv, found_option); result != option_word_found)
      return result;
    char* word = argv[next_arg_index];
    bool long_word = long_table != nullptr && word[1] == '-';
    state.word_rest = word + (long_word ? 2 : 1);
    if (long_word)
      return parse_long_option(argc, argv, long_table, long_index, print_errors, colon_mode,
                               found_option);
  }

  return parse_short_option(argc, argv, letters, print_errors, colon_mode, found_option);
}

}  // namespace

parsed_option next_option(int argc, char** argv, const char* short_text,
                          const option_spec* long_table, int* long_index,
                          option_diagnostics diagnostics) {
  parsed_option found;
  found.value = parse_next(argc, argv, short_text, long_table, long_index,
                           diagnostics == option_diagnostics::printed, found);
  return found;
}
