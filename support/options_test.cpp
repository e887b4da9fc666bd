// Unit tests of the option parser: orderings, abbreviations and its diagnostics.
#include "support/options.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_helpers.hpp"

namespace {

// A table shaped like the copy tool's: synonyms, an option that shares a
// prefix with them, and help/version next to version-control.
const option_spec table[] = {
    {"backup", ARG_OPTIONAL, nullptr, 'b'},
    {"parents", ARG_NONE, nullptr, 'P'},
    {"path", ARG_NONE, nullptr, 'P'},
    {"preserve", ARG_NONE, nullptr, 'p'},
    {"suffix", ARG_REQUIRED, nullptr, 'S'},
    {"verbose", ARG_NONE, nullptr, 'v'},
    {"help", ARG_NONE, nullptr, OPTION_HELP},
    {"version", ARG_NONE, nullptr, OPTION_VERSION},
    {"version-control", ARG_REQUIRED, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

struct parse_outcome {
  std::string events;    // one entry per result, blank-separated
  std::string operands;  // the words from next_arg_index on
  std::string err;
  int offending = -1;  // of the last error; -1 when none
};

// 'v' becomes "v", and '?' and ':' likewise stand for themselves. The two negative values and the
// in-order 1 have no printable character, so they get texts of their own. The final -1 must not be
// passed in; parse() stops before that.
std::string describe(int result) {
  switch (result) {
    case OPTION_HELP: return "help";
    case OPTION_VERSION: return "version";
    case 1: return "1";
    default: return std::string(1, static_cast<char>(result));
  }
}

// Runs the parser from the start over "prog" followed by `words`.
parse_outcome parse(const std::vector<std::string>& words, const char* short_text,
                    bool posixly_correct, const option_spec* long_table = table) {
  if (posixly_correct)
    setenv("POSIXLY_CORRECT", "", 1);
  else
    unsetenv("POSIXLY_CORRECT");

  std::vector<std::string> storage = {"prog"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());

  std::vector<std::string> events;
  parse_outcome outcome;
  testing::internal::CaptureStderr();
  next_arg_index = 0;
  for (int guard = 0; guard < 100; ++guard) {
    const parsed_option found = next_option(argc, argv.data(), short_text, long_table, nullptr);
    if (found.value == -1) break;
    std::string event = describe(found.value);
    if (found.argument != nullptr) event += std::string("=") + found.argument;
    events.push_back(event);
    if (found.value == '?' || found.value == ':') outcome.offending = found.offending;
  }
  outcome.err = testing::internal::GetCapturedStderr();
  unsetenv("POSIXLY_CORRECT");

  std::vector<std::string> operands;
  for (int i = next_arg_index; i < argc; ++i) operands.push_back(argv[i]);
  outcome.events = joined(events);
  outcome.operands = joined(operands);
  return outcome;
}

// One table row: the input without the program name, then the three texts expected in
// parse_outcome. Diagnostics begin with "prog: " because parse() puts that word first.
struct parse_case {
  std::vector<std::string> words;
  bool posixly_correct;
  const char* events;
  const char* operands;
  const char* err;
};

// Uses EXPECT rather than ASSERT, so one failing row reports all its differences and the rows
// after it still run.
void check(const parse_case& row, const char* short_text, const option_spec* long_table = table) {
  SCOPED_TRACE(joined(row.words) + (row.posixly_correct ? " (POSIXLY_CORRECT)" : ""));
  parse_outcome outcome = parse(row.words, short_text, row.posixly_correct, long_table);
  EXPECT_EQ(outcome.events, row.events);
  EXPECT_EQ(outcome.operands, row.operands);
  EXPECT_EQ(outcome.err, row.err);
}

// S needs an argument, x takes one only when attached, and the other letters take none. The letter
// b therefore differs from the long option `--backup`, whose argument is optional.
const char* const short_text = "bpPS:vx::";

TEST(next_option, short_options) {
  // A required argument takes the next word even if it looks like an option, so `-S -v` gives
  // "S=-v". The colon is refused as a letter although it occurs in the short text, and the wording
  // changes from "invalid" to "illegal" under POSIXLY_CORRECT.
  const parse_case cases[] = {
      {{"-v"}, false, "v", "", ""},
      {{"-vp", "-P"}, false, "v p P", "", ""},
      {{"-Sfoo"}, false, "S=foo", "", ""},
      {{"-S", "foo"}, false, "S=foo", "", ""},
      {{"-vSfoo", "a"}, false, "v S=foo", "a", ""},
      {{"-S", "-v"}, false, "S=-v", "", ""},
      {{"-xval", "-x", "val"}, false, "x=val x", "val", ""},
      {{"-q", "-v"}, false, "? v", "", "prog: invalid option -- q\n"},
      {{"-vq"}, false, "v ?", "", "prog: invalid option -- q\n"},
      {{"-q"}, true, "?", "", "prog: illegal option -- q\n"},
      {{"-:"}, false, "?", "", "prog: invalid option -- :\n"},
      {{"-v", "-S"}, false, "v ?", "", "prog: option requires an argument -- S\n"},
  };
  for (const parse_case& row : cases) check(row, short_text);
}

TEST(next_option, operands_and_ordering) {
  // "--" is consumed only when the parser reaches it. By default "a -- -v" leaves "a -v", but
  // under POSIXLY_CORRECT the operand a ends the options first and "--" stays among the operands.
  const parse_case cases[] = {
      {{"a", "-v", "b"}, false, "v", "a b", ""},
      {{"a", "-S", "x", "b", "-v", "c"}, false, "S=x v", "a b c", ""},
      {{"a", "b", "-vp", "c", "-P"}, false, "v p P", "a b c", ""},
      {{"a", "-v", "b"}, true, "", "a -v b", ""},
      {{"-v", "a", "-p"}, true, "v", "a -p", ""},
      {{"-", "-v"}, false, "v", "-", ""},
      {{"--", "-v", "a"}, false, "", "-v a", ""},
      {{"a", "--", "-v"}, false, "", "a -v", ""},
      {{"a", "-v", "--", "-p", "b"}, false, "v", "a -p b", ""},
      {{"-v", "--"}, false, "v", "", ""},
      {{"a", "--"}, true, "", "a --", ""},
      {{"-v", "--", "-p"}, true, "v", "-p", ""},
      {{}, false, "", "", ""},
  };
  for (const parse_case& row : cases) check(row, short_text);
}

TEST(next_option, ordering_chosen_by_the_short_text) {
  // With a leading '-' each operand comes back as result 1 with its text in option_argument, so
  // none is left over. A leading '+' stops at the first operand without help from the environment.
  check({{"a", "-v", "b"}, false, "1=a v 1=b", "", ""}, "-v");
  check({{"-v", "a", "-v"}, false, "v", "a -v", ""}, "+v");
  // A leading ':' silences the parser and marks a missing argument.
  check({{"-q", "-S"}, false, "? :", "", ""}, ":S:");
  check({{"--suffix"}, false, ":", "", ""}, ":S:");
}

TEST(next_option, long_options) {
  // `--pa` fits both parents and path, which are synonyms, so it is accepted; `--p` also fits
  // preserve, which has another value, and is ambiguous. An exact name wins over a longer one:
  // `--version` is accepted beside version-control, but `--vers` is not.
  const parse_case cases[] = {
      {{"--verbose", "--parents"}, false, "v P", "", ""},
      {{"--pa", "X", "Y"}, false, "P", "X Y", ""},
      {{"--pat"}, false, "P", "", ""},
      {{"--p", "X"}, false, "?", "X", "prog: option `--p' is ambiguous\n"},
      {{"--verb=yes", "-v"}, false, "? v", "",
       "prog: option `--verbose' doesn't allow an argument\n"},
      {{"--suffix=x", "--suffix", "y", "--suf="}, false, "S=x S=y S=", "", ""},
      {{"--suffix"}, false, "?", "", "prog: option `--suffix' requires an argument\n"},
      {{"--suf"}, false, "?", "", "prog: option `--suf' requires an argument\n"},
      {{"--bogus=1", "a"}, false, "?", "a", "prog: unrecognized option `--bogus=1'\n"},
      {{"--backup", "t", "--backup=t"}, false, "b b=t", "t", ""},
      {{"--h"}, false, "help", "", ""},
      {{"--version"}, false, "version", "", ""},
      {{"--vers"}, false, "?", "", "prog: option `--vers' is ambiguous\n"},
      {{"--version-c=none"}, false, "V=none", "", ""},
      {{"a", "--verbose", "b"}, true, "", "a --verbose b", ""},
  };
  for (const parse_case& row : cases) check(row, short_text);
}

TEST(next_option, without_long_table_a_double_dash_word_is_letters) {
  // One word yields two results: its second dash is refused as a letter, and then v is accepted
  // from the same word.
  check({{"--v"}, false, "? v", "", "prog: invalid option -- -\n"}, short_text, nullptr);
}

TEST(next_option, long_index_and_flag_target) {
  int flag = 0;
  const option_spec flagged[] = {
      {"quiet", ARG_NONE, &flag, 'q'},
      {"suffix", ARG_REQUIRED, nullptr, 'S'},
      {nullptr, 0, nullptr, 0},
  };
  std::string prog = "prog", quiet = "--qu", suffix = "--suffix=z";
  char* argv[] = {prog.data(), quiet.data(), suffix.data(), nullptr};
  int index = -1;
  next_arg_index = 0;
  EXPECT_EQ(next_option(3, argv, "", flagged, &index).value, 0);
  EXPECT_EQ(flag, 'q');
  EXPECT_EQ(index, 0);
  const parsed_option suffix_option = next_option(3, argv, "", flagged, &index);
  EXPECT_EQ(suffix_option.value, 'S');
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(suffix_option.argument, "z");
  EXPECT_EQ(next_option(3, argv, "", flagged, &index).value, -1);
  EXPECT_EQ(next_arg_index, 3);
}

TEST(next_option, offending_option_names_the_culprit) {
  struct row {
    std::vector<std::string> words;
    int offending;
  };
  const row rows[] = {
      {{"-q"}, 'q'},       {{"-S"}, 'S'},    {{"--bogus"}, 0},
      {{"--p"}, 0},        {{"--verbose=1"}, 'v'}, {{"--suffix"}, 'S'},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(joined(r.words));
    EXPECT_EQ(parse(r.words, short_text, false).offending, r.offending);
  }
}

}  // namespace
