// Unit tests of the path-name routines, input => output tables with the odd
// cases. The same tables run on this host (support_tests) and on the
// test-only DOS host (dos_rules_tests): each row gives what the POSIX rules
// and what the DOS rules make of its input.
#include "support/basename.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/platform.hpp"

namespace {

// Checks the path routines row by row against tables of inputs and expected results. Where the two
// hosts' rules can differ, a row carries both answers and host_has_drives selects the one to
// compare. Results come back as a position in the input, a new string, an edit in place or a truth
// value, and the tests compare them accordingly.
struct name_case {
  const char* input;
  const char* posix;
  const char* dos;
};

const char* expected(const name_case& row) { return host_has_drives() ? row.dos : row.posix; }

TEST(base_of_name, examples) {
  // For "///" the scan ends with the base on the terminator, and the all-separator case steps back
  // to the last slash. "C:" under DOS rules is all prefix, so the base is the empty text after it.
  const name_case cases[] = {
      {"a/b", "b", "b"},       {"/a", "a", "a"},         {"a", "a", "a"},
      {"/", "/", "/"},         {"///", "/", "/"},        {"", "", ""},
      {"C:a", "C:a", "a"},     {"C:/x\\y", "x\\y", "y"}, {"C:", "C:", ""},
      {"a\\b", "a\\b", "b"},   {"\\", "\\", "\\"},       {"1:x", "1:x", "x"},
      {"x:", "x:", ""},        {"x\\..\\..\\etc", "x\\..\\..\\etc", "etc"},
  };
  for (const name_case& row : cases) {
    SCOPED_TRACE(row.input);
    const char* base = base_of_name(row.input);
    EXPECT_STREQ(base, expected(row));
    // The result is a position inside the caller's text.
    EXPECT_GE(base, row.input);
  }
}

TEST(is_dot_or_dot_dot, only_the_two_exact_names) {
  const std::pair<const char*, bool> cases[] = {
      {".", true}, {"..", true}, {"...", false}, {"./", false}, {".a", false}, {"", false},
  };
  for (const auto& [name, is_dot] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_dot_or_dot_dot(name), is_dot);
  }
}

TEST(parent_of_name, examples) {
  // In "a/b//" the closing run starts at 3 and the separator before it is at 1, which leaves "a".
  // In "C:/a" the DOS rules keep the slash after the prefix and give "C:/", while the POSIX rules
  // strip it and leave "C:".
  const name_case cases[] = {
      {"a/b", "a", "a"},        {"a/b/", "a", "a"},     {"a//b", "a", "a"},
      {"/a", "/", "/"},         {"//a", "/", "/"},      {"a", ".", "."},
      {"a/", ".", "."},         {"/", "/", "/"},        {"//", "/", "/"},
      {"a/b//", "a", "a"},      {"a/b/c", "a/b", "a/b"}, {"", ".", "."},
      {"a\\b", ".", "a"},       {"C:a", ".", "C:."},    {"C:/a", "C:", "C:/"},
      {"C:a/b", "C:a", "C:a"},  {"C:", ".", "C:."},     {"C:/", ".", "C:."},
      {"C://a", "C:", "C:/"},   {"d/x\\..\\y", "d", "d/x\\.."},
  };
  for (const name_case& row : cases) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(parent_of_name(row.input), expected(row));
  }
}

TEST(drop_trailing_slashes, examples) {
  const name_case cases[] = {
      {"a//", "a", "a"},      {"/", "/", "/"},          {"///", "/", "/"},
      {"", "", ""},           {"a/b/", "a/b", "a/b"},   {"a\\", "a\\", "a\\"},
      {"C:a/", "C:a", "C:a"}, {"C:", "C:", "C:"},       {"C:/", "C:", "C:/"},
      {"C://", "C:", "C:/"},
  };
  for (const name_case& row : cases) {
    SCOPED_TRACE(row.input);
    std::string name = row.input;
    drop_trailing_slashes(name.data());
    // Compared as C text: the routine shortens by writing NULs, so the string's own size stays
    // that of the input.
    EXPECT_STREQ(name.c_str(), expected(row));
  }
}

TEST(join_path, examples) {
  struct join_case {
    const char* dir;
    const char* name;
    const char* posix;
    std::size_t posix_base;
    const char* dos;
    std::size_t dos_base;
  };
  // The number after each result is the expected base_start. For "a/" and "/b" the directory's
  // slash goes and the name's stays, so the name begins at 1. A bare "C:" under DOS rules takes no
  // separator, because "C:/b" would mean the drive's root instead of its current directory.
  const join_case cases[] = {
      {"a", "b", "a/b", 2, "a/b", 2},         {"a/", "b", "a/b", 2, "a/b", 2},
      {"a", "/b", "a/b", 1, "a/b", 1},        {"a/", "/b", "a/b", 1, "a/b", 1},
      {"", "b", "b", 0, "b", 0},              {nullptr, "b", "b", 0, "b", 0},
      {"", "/b", "/b", 0, "/b", 0},           {nullptr, "C:b", "C:b", 0, "C:b", 0},
      {"C:/", "b", "C:/b", 3, "C:/b", 3},     {"a\\", "b", "a\\/b", 3, "a\\b", 2},
      {"C:", "b", "C:/b", 3, "C:b", 2},       {"a", "C:b", "a/C:b", 2, "a/b", 2},
      {"a\\", "\\b", "a\\/\\b", 3, "a\\b", 1}, {"C:", "/b", "C:/b", 2, "C:/b", 2},
  };
  for (const join_case& row : cases) {
    SCOPED_TRACE(std::string(row.dir ? row.dir : "(null)") + " + " + row.name);
    // No row expects 99, so a join that leaves base_start unset fails the check.
    std::size_t base_start = 99;
    std::string joined = join_path(row.dir, row.name, &base_start);
    EXPECT_EQ(joined, host_has_drives() ? row.dos : row.posix);
    EXPECT_EQ(base_start, host_has_drives() ? row.dos_base : row.posix_base);
  }
}

}  // namespace
