// Unit tests of the path-name routines, input => output tables with the odd cases.
#include "support/basename.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

struct name_case {
  const char* input;
  const char* expected;
};

TEST(base_of_name, examples) {
  const name_case cases[] = {
      {"a/b", "b"}, {"/a", "a"},   {"a", "a"},  {"C:a", "a"}, {"C:/x\\y", "y"}, {"/", "/"},
      {"///", "/"}, {"C:/", "/"},  {"C:", ""},  {"", ""},     {"a\\b", "b"},    {"\\", "\\"},
      {"1:x", "x"}, {"x:", ""},
  };
  for (const name_case& row : cases) {
    SCOPED_TRACE(row.input);
    const char* base = base_of_name(row.input);
    EXPECT_STREQ(base, row.expected);
    // The result is a position inside the caller's text.
    EXPECT_GE(base, row.input);
  }
}

TEST(is_dot_or_dot_dot, only_the_two_exact_names) {
  const std::pair<const char*, bool> cases[] = {
      {".", true}, {"..", true}, {"...", false}, {"./", false}, {".a", false}, {"", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_dot_or_dot_dot(name), expected);
  }
}

TEST(parent_of_name, examples) {
  const name_case cases[] = {
      {"a/b", "a"},    {"a/b/", "a"},   {"a//b", "a"},  {"/a", "/"},    {"//a", "/"},
      {"a", "."},      {"a/", "."},     {"/", "/"},     {"//", "/"},    {"a\\b", "a"},
      {"C:a", "C:."},  {"C:/a", "C:/"}, {"C:a/b", "C:a"}, {"C:", "C:."}, {"C:/", "C:."},
      {"a/b//", "a"},  {"a/b/c", "a/b"}, {"C://a", "C:/"}, {"", "."},
  };
  for (const name_case& row : cases) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(parent_of_name(row.input), row.expected);
  }
}

TEST(drop_trailing_slashes, examples) {
  const name_case cases[] = {
      {"a//", "a"}, {"/", "/"},     {"///", "/"}, {"C:/", "C:/"}, {"C:a/", "C:a"},
      {"", ""},     {"C:", "C:"},   {"a\\", "a\\"}, {"a/b/", "a/b"}, {"C://", "C:/"},
  };
  for (const name_case& row : cases) {
    SCOPED_TRACE(row.input);
    std::string name = row.input;
    drop_trailing_slashes(name.data());
    EXPECT_STREQ(name.c_str(), row.expected);
  }
}

TEST(join_path, examples) {
  struct join_case {
    const char* dir;
    const char* name;
    const char* expected;
    std::size_t base_start;
  };
  const join_case cases[] = {
      {"a", "b", "a/b", 2},      {"a/", "b", "a/b", 2},     {"a", "/b", "a/b", 1},
      {"a/", "/b", "a/b", 1},    {"a\\", "b", "a\\b", 2},   {"", "b", "b", 0},
      {"C:", "b", "C:b", 2},     {"C:/", "b", "C:/b", 3},   {"a", "C:b", "a/b", 2},
      {nullptr, "b", "b", 0},    {"a\\", "\\b", "a\\b", 1}, {"", "/b", "/b", 0},
      {"C:", "/b", "C:/b", 2},   {nullptr, "C:b", "C:b", 0},
  };
  for (const join_case& row : cases) {
    SCOPED_TRACE(std::string(row.dir ? row.dir : "(null)") + " + " + row.name);
    std::size_t base_start = 99;
    std::string joined = join_path(row.dir, row.name, &base_start);
    EXPECT_EQ(joined, row.expected);
    EXPECT_EQ(base_start, row.base_start);
  }
}

}  // namespace
