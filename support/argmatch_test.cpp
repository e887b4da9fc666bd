// Unit tests of argument matching and its diagnostics.
#include "support/argmatch.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/test_helpers.hpp"

namespace {

// Exercises argument matching on two main word lists, one where each name has its own value and
// one where neighbouring pairs share a value. Expected results are indexes into the name list, not
// values, with -1 for no fit and -2 for ambiguity. Matching and listing run in the test process,
// while the failing calls of match_argument_or_die run in a child because they end their process.
const char* const sparse_names[] = {"never", "auto", "always", nullptr};
const int sparse_values[] = {1, 2, 3};

// Synonyms share a value, as the backup kinds do.
const char* const kind_names[] = {"none", "off", "simple", "never", "existing", "nil",
                                  "numbered", "t", nullptr};
// Entry i belongs to name i, so both arrays must be changed together; the closing null of the
// names has no value.
const int kind_values[] = {0, 0, 1, 1, 2, 2, 3, 3};

TEST(match_argument, exact_abbreviated_ambiguous_unknown) {
  struct row {
    const char* argument;
    const char* const* names;
    const int* values;
    int expected;
  };
  // "n" first fits "none" with value 0, then "never" with value 1, which makes it ambiguous; "o"
  // fits only "off" and gives 1. "alwaysx" fails because a word may be shorter than the name it
  // selects but not longer.
  const row rows[] = {
      {"never", sparse_names, sparse_values, 0},
      {"al", sparse_names, sparse_values, 2},
      {"au", sparse_names, sparse_values, 1},
      {"a", sparse_names, sparse_values, -2},
      {"", sparse_names, sparse_values, -2},
      {"x", sparse_names, sparse_values, -1},
      {"alwaysx", sparse_names, sparse_values, -1},
      {"Never", sparse_names, sparse_values, -1},
      {"nu", kind_names, kind_values, 6},
      {"ni", kind_names, kind_values, 5},
      {"n", kind_names, kind_values, -2},
      {"o", kind_names, kind_values, 1},
      {"ex", kind_names, kind_values, 4},
      {"t", kind_names, kind_values, 7},
      // Without values every second fit is an ambiguity.
      {"nu", kind_names, nullptr, 6},
      {"ne", kind_names, nullptr, 3},
      {"n", kind_names, nullptr, -2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.argument);
    EXPECT_EQ(match_argument(r.argument, r.names, r.values, sizeof(int)), r.expected);
  }
}

TEST(match_argument, exact_match_wins_over_earlier_prefix_matches) {
  const char* const names[] = {"abc", "abd", "ab", nullptr};
  const int values[] = {1, 2, 3};
  // "abc" and "abd" have already made the prefix ambiguous when the scan reaches "ab" at index 2,
  // whose exact fit returns at once.
  EXPECT_EQ(match_argument("ab", names, values, sizeof(int)), 2);
  EXPECT_EQ(match_argument("a", names, values, sizeof(int)), -2);
}

TEST(list_valid_arguments, synonyms_share_a_line) {
  testing::internal::CaptureStderr();
  list_valid_arguments(kind_names, kind_values, sizeof(int));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Valid arguments are:\n"
            "  - `none', `off'\n"
            "  - `simple', `never'\n"
            "  - `existing', `nil'\n"
            "  - `numbered', `t'\n");
}

// Ends the process itself, so the child's status 1 comes from here and not from the fallback exit
// in match_argument_or_die.
void die_with_try_line() {
  std::fputs("Try `t --help' for more information.\n", stderr);
  std::exit(1);
}

TEST(match_argument_or_die, reports_lists_and_dies) {
  struct row {
    const char* argument;
    const char* first_line;
  };
  const row rows[] = {
      {"x", "t: invalid argument `x' for `--sparse'\n"},
      {"a", "t: ambiguous argument `a' for `--sparse'\n"},
      {"it's", "t: invalid argument `it\\'s' for `--sparse'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.argument);
    child_result child = run_in_child([&] {
      // A bad word ends the run before a result comes back.
      (void)match_argument_or_die("--sparse", r.argument, sparse_names, sparse_values, sizeof(int),
                            die_with_try_line);
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, std::string(r.first_line) +
                             "Valid arguments are:\n"
                             "  - `never'\n"
                             "  - `auto'\n"
                             "  - `always'\n"
                             "Try `t --help' for more information.\n");
  }
  EXPECT_EQ(match_argument_or_die("--sparse", "al", sparse_names, sparse_values, sizeof(int),
                                  die_with_try_line),
            2);
}

}  // namespace
